#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
                                                   std::string_view bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return fail(AtomicWriteStage::kWriteTemporary, errno);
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
  FileDescriptor handle(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() >= 0) ::fsync(handle.get());
}

}  // namespace

Expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes,
                                                         const std::filesystem::path& temporary) {
  if (auto written = write_and_flush(temporary, bytes); !written) return written;
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(AtomicWriteStage::kRename, error);
  }
  flush_directory(target.parent_path());
  return {};
}

Expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  return write_file_atomically(target, bytes, temporary);
}

}  // namespace ombrel
