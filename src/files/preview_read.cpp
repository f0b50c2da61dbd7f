/*
 * Reads a local file for a preview with a bound that still holds if the file grows during the
 * read. The file is opened once; fstat gives the size checked against the limit, and the read loop
 * grows its buffer only up to one byte past the limit. preview_local_read_bytes runs the same read
 * on the application's blocking pool.
 */
#include "files/preview_read.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/runtime.hpp"
#include "base/unique_fd.hpp"

namespace ombrel::files {
namespace {

Unexpected<std::string> too_large(std::uint64_t size, std::uint64_t limit) {
  return unexpected("file too large for preview: " + std::to_string(size) + " bytes (limit " +
                    std::to_string(limit) + ")");
}

Unexpected<std::string> failed(const char* step, const std::string& path, int error) {
  return unexpected(std::string(step) + " " + path + " failed: " + os_error_text(error));
}

}  // namespace

Result<BinaryBody> read_preview_bytes(const std::string& path, std::uint64_t max_bytes) {
  const std::uint64_t limit = std::min(max_bytes, kPreviewReadCap);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // A failed open is reported as the "read" step, with errno taken right after open.
  if (!fd) return failed("read", path, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return failed("stat", path, errno);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // A file already too big by its fstat size is refused before any byte is read.
  if (size > limit) return too_large(size, limit);

  // Room for the size from the stat and one byte more, which tells a file that grew since
  // from one that did not; a grown file gets more room, up to one byte past the limit.
  BinaryBody body;
  body.bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == body.bytes.size()) {
      // The buffer has reached limit + 1 and is still full, so the file is over the limit; the
      // loop stops without reading further.
      if (filled > limit) break;
      // Doubling is capped at limit + 1. With fstat size 10 and limit 100, the buffer goes 11, 22,
      // 44, 88, then 101.
      body.bytes.resize(std::min<std::size_t>(filled * 2, static_cast<std::size_t>(limit) + 1));
    }
    const ssize_t got = ::read(fd.get(), body.bytes.data() + filled, body.bytes.size() - filled);
    if (got < 0) {
      // An interrupted read is retried with the same offset.
      if (errno == EINTR) continue;
      return failed("read", path, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Catches a file that grew past the limit during the read, reporting the bytes actually read.
  if (filled > limit) return too_large(filled, limit);
  body.bytes.resize(filled);
  return body;
}

asio::awaitable<Result<BinaryBody>> preview_local_read_bytes(AppHandle& app, std::string path,
                                                             std::uint64_t max_bytes) {
  co_return co_await app.runtime().run_blocking(
      [&] { return read_preview_bytes(path, max_bytes); });
}

}  // namespace ombrel::files
