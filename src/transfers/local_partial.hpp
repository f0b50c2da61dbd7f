#pragma once

// The local partial file of a download: opened fresh or for appending, written chunk by
// chunk and synced in full before it may take its target's place.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"

namespace ombrel::transfers {

// Each answers the system's message on failure.
Result<UniqueFd> create_local_partial(const std::string& path);
Result<UniqueFd> open_local_partial_for_append(const std::string& path);
Result<void> cut_local_file(int fd, std::uint64_t length);
// Opens the file for writing only (never creating it) and cuts it.
Result<void> cut_local_path(const std::string& path, std::uint64_t length);
Result<void> write_local_all(int fd, std::string_view bytes);
// Removes a partial that will not be used; a failure leaves it for the next attempt to replace.
void remove_local_quietly(const std::string& path);

// The chunks of a partial on their way to the file: kept until about a megabyte has come,
// then written in one call on the blocking pool, whose round trip per 64 KiB chunk would
// otherwise cost a download a good part of its speed. Every few megabytes it starts the
// kernel's write-back without waiting for it, so that the full sync before the commit finds
// little left to write instead of the whole file.
class PartialWriteback {
 public:
  struct Batch {
    std::vector<std::string> chunks;
    std::uint64_t bytes = 0;
  };

  // Keeps `chunk`; true once the kept chunks should be written out.
  bool add(std::string chunk);
  std::uint64_t pending() const { return pending_; }
  // Hands the kept chunks over as one batch.
  Batch take();

  // Writes the batch's chunks in order, then starts the write-back when due. On failure the
  // file holds some prefix of them. Touches only the write-back count, so one batch may be
  // written elsewhere while the next is kept, as long as writes do not overlap.
  Result<void> write(int fd, Batch batch);

 private:
  static constexpr std::uint64_t kBatch = 1u << 20;
  static constexpr std::uint64_t kWritebackEvery = 8u << 20;
  std::vector<std::string> chunks_;
  std::uint64_t pending_ = 0;
  std::uint64_t unstarted_ = 0;
};

// The size, or 0 when the file cannot be examined.
std::uint64_t local_size_or_zero(const std::string& path);
Result<void> sync_local_file(int fd);

}  // namespace ombrel::transfers
