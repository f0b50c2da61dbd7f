/*
 * Opens, writes, cuts and syncs a download's partial file through plain system calls, and answers
 * each failure as the system's error text. PartialWriteback gathers chunks with add until a batch
 * is due and hands them over with take. Its write sends a batch with writev, steps past partial
 * writes, and starts the kernel's write-back every few megabytes. take and write touch separate
 * fields, so kept chunks and a batch being written share no state.
 */
#include "transfers/local_partial.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "transfers/local_calls.hpp"

namespace ombrel::transfers {
namespace {

constexpr mode_t kPartialMode = 0666;

Result<UniqueFd> open_with(const std::string& path, int flags) {
  return open_local_regular(path, flags, kPartialMode);
}

}  // namespace

Result<UniqueFd> create_local_partial(const std::string& path) {
  // O_TRUNC starts the partial empty even when a file of that name already exists.
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
}

Result<UniqueFd> open_local_partial_for_append(const std::string& path) {
  // O_APPEND keeps every write at the end, so a resumed download continues after the bytes already
  // there.
  return open_with(path, O_RDWR | O_APPEND | O_CREAT);
}

Result<void> cut_local_file(int fd, std::uint64_t length) {
  // A length beyond the current size extends the file with zeros.
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return unexpected(os_error_text(errno));
  return {};
}

Result<void> cut_local_path(const std::string& path, std::uint64_t length) {
  auto opened = open_with(path, O_WRONLY);
  if (!opened) return unexpected(std::move(opened).error());
  return cut_local_file(opened->get(), length);
}

Result<void> write_local_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

bool PartialWriteback::add(std::string chunk) {
  pending_ += chunk.size();
  chunks_.push_back(std::move(chunk));
  // Sixteen 64 KiB chunks reach kBatch exactly, so the sixteenth add returns true.
  return pending_ >= kBatch;
}

PartialWriteback::Batch PartialWriteback::take() {
  // Empties the kept list and zeroes the count in one step, so the next add starts a new batch.
  return Batch{std::exchange(chunks_, {}), std::exchange(pending_, 0)};
}

Result<void> PartialWriteback::write(int fd, Batch batch) {
  const std::uint64_t count = batch.bytes;
  std::vector<iovec> parts;
  parts.reserve(batch.chunks.size());
  for (std::string& chunk : batch.chunks) {
    if (!chunk.empty()) parts.push_back(iovec{chunk.data(), chunk.size()});
  }
  std::size_t first = 0;
  while (first < parts.size()) {
    // writev takes at most IOV_MAX parts per call, so a larger batch goes out over several calls.
    const auto runs = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
    const ssize_t wrote = ::writev(fd, &parts[first], runs);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error_text(errno));
    }
    // Steps past what was written, which may end inside a part.
    auto left = static_cast<std::size_t>(wrote);
    while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    // With parts of 100 and 50 bytes and 120 written, the first part is passed and left is 20. The
    // second part then starts 20 bytes in, with 30 bytes to go.
    if (left > 0) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  unstarted_ += count;
  // With 8 MiB between hints and 1 MiB batches, every eighth written batch starts the write-back.
  if (unstarted_ >= kWritebackEvery) {
    unstarted_ = 0;
    // Only a hint to the kernel: the full sync later reports any failure to write.
    static_cast<void>(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE));
  }
  return {};
}

std::uint64_t local_size_or_zero(const std::string& path) {
  struct stat status {};
  // A missing file and any other stat failure both read as 0.
  if (::stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

Result<void> sync_local_file(int fd) {
  if (::fsync(fd) != 0) return unexpected(os_error_text(errno));
  return {};
}

void remove_local_quietly(const std::string& path) { static_cast<void>(::unlink(path.c_str())); }

}  // namespace ombrel::transfers
