#pragma once

// Local file system calls of the workers, each answering the system's message in the
// form messages carry ("<strerror> (os error <n>)"). They run on the blocking pool of the
// runtime that runs the calling task, so that a slow disk never holds a worker thread.

#include <cstdint>
#include <string>
#include <type_traits>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <sys/stat.h>

#include "base/app_error.hpp"
#include "base/runtime.hpp"
#include "base/unique_fd.hpp"

namespace ombrel::transfers {

// Runs `fn` on the blocking pool; inline when the task runs outside a Runtime (tests that
// drive a bare io_context).
template <class Fn>
asio::awaitable<std::invoke_result_t<Fn>> on_blocking_pool(Fn fn) {
  Runtime* runtime = Runtime::of(co_await asio::this_coro::executor);
  if (!runtime) co_return fn();
  co_return co_await runtime->run_blocking(std::move(fn));
}

Result<struct stat> local_lstat(const std::string& path);
Result<struct stat> local_fstat(int fd);
// Every local file a worker reads or writes is opened here: only a regular file is kept
// (base/file_read.hpp), so that a FIFO or a device planted at a source, partial or target
// path fails at once instead of holding a blocking thread, and with it the transfer's claim,
// where no cancel reaches it. `mode` is for O_CREAT.
Result<UniqueFd> open_local_regular(const std::string& path, int flags, mode_t mode = 0);
Result<UniqueFd> open_local_for_reading(const std::string& path);
// Up to `room` bytes; empty at the end of the file. Retries interrupted reads.
Result<std::string> read_local_chunk(int fd, std::size_t room);
// `count` bytes from `at` on, or fewer when the file ends first; the position is kept.
Result<std::string> read_local_range(int fd, std::uint64_t at, std::size_t count);
Result<void> seek_local(int fd, std::uint64_t offset);

}  // namespace ombrel::transfers
