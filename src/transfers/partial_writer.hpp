#pragma once

// A download's partial written behind its copy: the chunks are kept until about a megabyte
// has come (PartialWriteback), then written on the blocking pool while the copy goes on
// reading, so that the network and the disk work at the same time. At most one batch is
// being written; the next one waits for it, so the file grows in order.

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "ssh/actor/completion.hpp"
#include "transfers/local_partial.hpp"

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
  // Writes whatever is kept and waits until every write has ended (nothing is synced).
  asio::awaitable<Result<void>> flush();

 private:
  struct Shared {
    UniqueFd fd;
    PartialWriteback writeback;
  };

  asio::awaitable<Result<void>> start_batch();
  asio::awaitable<Result<void>> wait_in_flight();

  std::shared_ptr<Shared> shared_;
  ssh::CompletionPtr<Result<void>> in_flight_;
};

}  // namespace ombrel::transfers
