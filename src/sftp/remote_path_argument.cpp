/*
 * Takes the raw bytes over the text when both are given, and refuses the chosen path if it holds a
 * NUL byte.
 */
#include "sftp/remote_path_argument.hpp"

namespace ombrel::sftp {

Result<std::string> addressed_remote_path(std::string text, const RawPathArgument& raw) {
  std::string path = raw ? std::string(raw->begin(), raw->end()) : std::move(text);
  if (path.find('\0') != std::string::npos) {
    return unexpected(std::string("remote path holds a NUL byte"));
  }
  return path;
}

}  // namespace ombrel::sftp
