/*
 * Reads files through POSIX descriptors. read_whole_file reads to end of file,
 * read_file_if_present turns a missing file into nothing, and open_regular_file opens without
 * blocking and rejects anything fstat does not show as a regular file. read_regular_file adds a
 * byte limit on top of that, and the text helpers turn its failures, including the FileRefusal
 * codes of a category local to this file, into messages.
 */
#include "base/file_read.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace ombrel {
namespace {

// Must run right after the failing call, before close or anything else that may change errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

class FileRefusalCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file refusal"; }
  std::string message(int value) const override {
    switch (static_cast<FileRefusal>(value)) {
      case FileRefusal::kNotRegularFile:
        return "not a regular file";
      case FileRefusal::kTooLarge:
        return "file too large";
    }
    return "refused";
  }
};

}  // namespace

std::error_code make_error_code(FileRefusal refusal) {
  // One static category object, because error_code comparisons match categories by address; a
  // second instance would make FileRefusal codes unequal.
  static const FileRefusalCategory category;
  return std::error_code(static_cast<int>(refusal), category);
}

Expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(last_error());
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A read interrupted by a signal is retried; any other failure saves errno before close can
      // overwrite it.
      if (errno == EINTR) continue;
      const std::error_code error = last_error();
      ::close(fd);
      return unexpected(error);
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

Expected<std::optional<std::string>, std::error_code> read_file_if_present(
    const std::filesystem::path& path) {
  auto content = read_whole_file(path);
  if (content) return std::optional<std::string>(std::move(*content));
  // Comparing with std::errc matches the generic category that last_error uses.
  if (content.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  return unexpected(content.error());
}

Expected<int, std::error_code> open_regular_file(const std::filesystem::path& path, int flags,
                                                 mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    // Only a FIFO without a reader or a device without its driver answer a non-blocking
    // open for writing so; never a regular file.
    if (errno == ENXIO) return unexpected(make_error_code(FileRefusal::kNotRegularFile));
    return unexpected(last_error());
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const std::error_code error = last_error();
    ::close(fd);
    return unexpected(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return unexpected(make_error_code(FileRefusal::kNotRegularFile));
  }
  return fd;
}

Expected<std::string, BoundedReadFailure> read_regular_file(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes) {
  auto opened = open_regular_file(path, O_RDONLY);
  if (!opened) return unexpected(BoundedReadFailure{opened.error()});
  const UniqueFd fd(*opened);
  struct stat info {};
  // while_reading marks failures after the open succeeded; size stays 0 for them.
  const auto read_failed = [] { return unexpected(BoundedReadFailure{last_error(), 0, true}); };
  if (::fstat(fd.get(), &info) != 0) return read_failed();
  const auto too_large = [](std::uint64_t size) {
    return unexpected(BoundedReadFailure{make_error_code(FileRefusal::kTooLarge), size});
  };
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The size from fstat refuses a large file before any byte is read: limit 1000 and st_size 5000
  // give kTooLarge with size 5000.
  if (size > max_bytes) return too_large(size);
  std::string content;
  content.reserve(static_cast<std::size_t>(size));
  char buffer[64 * 1024];
  // One byte past the limit is asked for, so that a file that grows while it is read is
  // still caught without reading it all.
  for (;;) {
    // Never 0: the loop returns as soon as content passes max_bytes, so content.size() is at most
    // max_bytes here; with max_bytes 10 and 10 bytes read, room is 1.
    const std::uint64_t room = max_bytes + 1 - content.size();
    const ssize_t got = ::read(
        fd.get(), buffer, static_cast<std::size_t>(std::min<std::uint64_t>(room, sizeof buffer)));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return read_failed();
    }
    content.append(buffer, static_cast<std::size_t>(got));
    // Reports the larger of the fstat size and the bytes read, since the file may have grown after
    // fstat.
    if (content.size() > max_bytes) return too_large(std::max<std::uint64_t>(size, content.size()));
  }
  return content;
}

std::string file_error_text(const std::error_code& error) {
  // System and generic codes get the shared OS text; a FileRefusal gives its own category's
  // message.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

std::string describe_read_failure(const BoundedReadFailure& failure, std::uint64_t max_bytes) {
  // The enum converts through make_error_code, so only kTooLarge of this file's category matches.
  if (failure.error == FileRefusal::kTooLarge)
    return "larger than " + std::to_string(max_bytes) + " bytes";
  return failure.error.message();
}

Result<std::string> read_regular_file_limited(const std::filesystem::path& path,
                                              std::size_t max_bytes) {
  auto content = read_regular_file(path, max_bytes);
  if (content) return std::move(*content);
  return unexpected(describe_read_failure(content.error(), max_bytes));
}

}  // namespace ombrel
