#pragma once

// A download's partial written behind its copy: the chunks are kept until about a megabyte
// has come (PartialWriteback), then written on the blocking pool while the copy goes on
// reading, so that the network and the disk work at the same time. At most one batch is
// being written; the next one waits for it, so the file grows in order.
//
// Every 64 MiB the partial is also synced on the pool, beside the writes and without
// holding them up, so that the full sync before the commit has only the last stretch left
// to make durable instead of the whole file. Such a sync's failure answers at `flush`.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "ssh/actor/completion.hpp"
#include "transfers/local_partial.hpp"

namespace ombrel {
class Runtime;
}  // namespace ombrel

namespace ombrel::transfers {

class PartialWriter {
 public:
  // Takes the partial's descriptor; a write still going on when the writer is dropped
  // finishes with its own reference to it.
  explicit PartialWriter(UniqueFd fd);
  PartialWriter(const PartialWriter&) = delete;
  PartialWriter& operator=(const PartialWriter&) = delete;

  int fd() const { return shared_->fd.get(); }

  // Keeps `chunk`. When a batch is due, waits for the write before it and starts this one
  // without waiting for it. A failed write answers here or at `flush`.
  asio::awaitable<Result<void>> add(std::string chunk);
  // Writes whatever is kept and waits until every write and early sync has ended (the
  // caller still makes the full sync).
  asio::awaitable<Result<void>> flush();

  struct Ending {
    Result<void> written;  // every write and early sync, as `flush` answers
    Result<void> synced;   // the full sync, made only after the writes succeeded
  };
  // `flush` and the full sync, the last batch written and the file synced in one trip to
  // the pool: a small file costs one hand-off instead of two.
  asio::awaitable<Ending> flush_and_sync();

 private:
  struct Shared {
    UniqueFd fd;
    PartialWriteback writeback;
    std::atomic<bool> syncing{false};
  };

  static constexpr std::uint64_t kEarlySyncEvery = 64u << 20;

  asio::awaitable<Result<void>> start_batch();
  asio::awaitable<Result<void>> wait_in_flight();
  // Starts an early sync once enough bytes were handed to writes since the last one began
  // and that one has ended; answers the failure of the one before.
  asio::awaitable<Result<void>> maybe_sync_early(Runtime& runtime);
  asio::awaitable<Result<void>> wait_early_sync();

  std::shared_ptr<Shared> shared_;
  ssh::CompletionPtr<Result<void>> in_flight_;
  ssh::CompletionPtr<Result<void>> early_sync_;
  std::uint64_t unsynced_ = 0;
};

}  // namespace ombrel::transfers
