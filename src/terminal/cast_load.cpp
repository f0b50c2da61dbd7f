#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "terminal/commands.hpp"

namespace ombrel::terminal {
namespace {

constexpr std::uint64_t kCastLoadLimit = 67'108'864;

}  // namespace

Result<std::string> cast_load(std::string path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return unexpected("stat " + path + " failed: " + std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kCastLoadLimit) {
    return unexpected("cast file too large: " + std::to_string(size) + " bytes (max " +
                      std::to_string(kCastLoadLimit) + ")");
  }
  auto text = read_whole_file(path);
  if (!text) return unexpected("read " + path + " failed: " + text.error().message());
  if (!is_valid_utf8(*text))
    return unexpected("read " + path + " failed: stream did not contain valid UTF-8");
  return std::move(*text);
}

}  // namespace ombrel::terminal
