/*
 * Serves local files to previews in two ways. read_preview_bytes reads a whole regular file,
 * bounded by the smaller of the caller's limit and the ceiling. preview_local_read_bytes runs that
 * read on the runtime's blocking pool when one is present. preview_local_admit lets the asset
 * scope serve a file once stat shows it is a regular file.
 */
#include "files/preview_files.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <asio/this_coro.hpp>
#include <sys/stat.h>

#include "app/asset_scope.hpp"
#include "base/file_read.hpp"
#include "base/os_error.hpp"
#include "base/runtime.hpp"

namespace ombrel::files {

Result<BinaryBody> read_preview_bytes(const std::string& path, std::uint64_t max_bytes) {
  // A request above the ceiling is cut to it: asking for 100 MiB reads at most 16 MiB.
  const std::uint64_t limit = std::min(max_bytes, kPreviewReadCeiling);
  auto content = read_regular_file(path, limit);
  if (content) return BinaryBody{std::move(*content)};
  const BoundedReadFailure& failure = content.error();
  // The message reports the size from the failure and the effective limit, not the caller's
  // max_bytes.
  if (failure.error == FileRefusal::kTooLarge) {
    return unexpected("file too large for preview: " + std::to_string(failure.size) +
                      " bytes (limit " + std::to_string(limit) + ")");
  }
  return unexpected("read " + path + " failed: " + file_error_text(failure.error));
}

asio::awaitable<Result<BinaryBody>> preview_local_read_bytes(std::string path,
                                                             std::uint64_t max_bytes) {
  Runtime* runtime = Runtime::of(co_await asio::this_coro::executor);
  auto read = [path = std::move(path), max_bytes] { return read_preview_bytes(path, max_bytes); };
  // When the executor has no Runtime, the read runs inline on the current thread.
  if (runtime == nullptr) co_return read();
  co_return co_await runtime->run_blocking(std::move(read));
}

Result<void> preview_local_admit(std::string path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return unexpected("stat " + path + " failed: " + os_error_text(errno));
  }
  // stat follows links, so a link to a regular file passes and is admitted under the link's own
  // path.
  if (!S_ISREG(status.st_mode)) return unexpected(path + " is not a regular file");
  app::asset_scope().allow_file(path);
  return {};
}

}  // namespace ombrel::files
