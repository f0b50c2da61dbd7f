#include "app/xdg_opener.hpp"

#include <cstdlib>

#include <sys/stat.h>

#include "base/detached_launch.hpp"

namespace ombrel::app {
namespace {

// $1: the bus address, $2: the item's URI, $3: the folder to open when the call fails.
constexpr const char* kRevealScript =
    "dbus-send --bus=\"$1\" --print-reply --reply-timeout=5000 "
    "--dest=org.freedesktop.FileManager1 /org/freedesktop/FileManager1 "
    "org.freedesktop.FileManager1.ShowItems \"array:string:$2\" string: "
    "|| exec xdg-open \"$3\"";

}  // namespace

std::string file_uri(const std::filesystem::path& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : absolute.string()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri.push_back(ch);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

std::string session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address != nullptr && *address) {
    return address;
  }
  if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
      runtime_dir != nullptr && *runtime_dir) {
    const std::string socket = std::string(runtime_dir) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

Result<void> XdgOpener::open_url(const std::string& url) {
  // xdg-open takes no "--" and reads a leading "-" as an option. Checked web addresses
  // start with their scheme; anything else is refused rather than handed over.
  if (url.starts_with('-')) return unexpected("not a URL: " + url);
  return launch_detached("xdg-open", {url});
}

Result<void> XdgOpener::reveal_item(const std::filesystem::path& item) {
  const std::string folder = item.has_parent_path() ? item.parent_path().string() : item.string();
  const std::string bus = session_bus_address();
  if (bus.empty()) return launch_detached("xdg-open", {folder});
  return launch_detached("/bin/sh", {"-c", kRevealScript, "sh", bus, file_uri(item), folder});
}

}  // namespace ombrel::app
