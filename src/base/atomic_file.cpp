#include "base/atomic_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close is reported.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

Expected<void, AtomicWriteFailure> fail(AtomicWriteStage stage, int error) {
  return unexpected(AtomicWriteFailure{stage, errno_text(error)});
}

Expected<void, AtomicWriteFailure> write_and_flush(const std::filesystem::path& path,
                                                   std::string_view bytes, mode_t mode) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (file.get() < 0) return fail(AtomicWriteStage::kWriteTemporary, errno);
  // The umask would loosen or tighten the mode at creation, and a temporary file left by
  // an older run keeps the mode it had.
  if (::fchmod(file.get(), mode) != 0) return fail(AtomicWriteStage::kWriteTemporary, errno);
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(AtomicWriteStage::kWriteTemporary, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(file.get()) != 0) return fail(AtomicWriteStage::kWriteTemporary, errno);
  if (file.close() != 0) return fail(AtomicWriteStage::kWriteTemporary, errno);
  return {};
}

// Makes the rename itself durable. Some file systems refuse to sync a directory; the
// new content is in place either way, so that is not reported.
void flush_directory(const std::filesystem::path& dir) {
  FileDescriptor handle(
      ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() >= 0) ::fsync(handle.get());
}

}  // namespace

Expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes, mode_t mode,
                                                         const std::filesystem::path& temporary) {
  auto written = write_and_flush(temporary, bytes, mode);
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
    written = fail(AtomicWriteStage::kRename, errno);
  }
  if (!written) {
    // Also after a failed create: the name may hold a file an older run left behind.
    ::unlink(temporary.c_str());
    return written;
  }
  flush_directory(target.parent_path());
  return {};
}

Expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes, mode_t mode) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  return write_file_atomically(target, bytes, mode, temporary);
}

}  // namespace ombrel
