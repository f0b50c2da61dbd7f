#include "plugins/shared_write_end.hpp"

#include <cerrno>

#include <unistd.h>

namespace ombrel::plugins {

SharedWriteEnd::SharedWriteEnd(int fd) {
  if (fd >= 0) fd_ = std::make_shared<UniqueFd>(fd);
}

bool SharedWriteEnd::is_open() {
  std::lock_guard lock(mutex_);
  return fd_ != nullptr;
}

void SharedWriteEnd::close() {
  std::shared_ptr<UniqueFd> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(fd_);
}

std::optional<int> SharedWriteEnd::write_whole(std::string_view bytes) {
  std::lock_guard order(write_order_);
  std::shared_ptr<UniqueFd> fd;
  {
    std::lock_guard lock(mutex_);
    fd = fd_;
  }
  if (!fd) return std::nullopt;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd->get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

}  // namespace ombrel::plugins
