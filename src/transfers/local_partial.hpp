#pragma once

// The local partial file of a download: opened fresh or for appending, written chunk by
// chunk and synced in full before it may take its target's place.

#include <cstdint>
#include <string>
#include <string_view>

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

// Starts the write-back of a partial every few megabytes without waiting for it, so that the
// full sync before the commit finds little left to write instead of the whole file.
class PartialWriteback {
 public:
  // Writes all of `bytes` (write_local_all), then starts the write-back when due.
  Result<void> write(int fd, std::string_view bytes);

 private:
  static constexpr std::uint64_t kEvery = 8u << 20;
  std::uint64_t unstarted_ = 0;
};

// The size, or 0 when the file cannot be examined.
std::uint64_t local_size_or_zero(const std::string& path);
Result<void> sync_local_file(int fd);

}  // namespace ombrel::transfers
