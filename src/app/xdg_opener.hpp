#pragma once

// The opener of a freedesktop session, usable without a window: web addresses go to
// `xdg-open`; an item is shown through the file manager's org.freedesktop.FileManager1
// ShowItems call on the session bus, and when no file manager answers there, its folder is
// opened with `xdg-open` instead. Both run as detached processes, so a slow desktop never
// holds the caller.

#include <string>

#include "app/opener.hpp"

namespace ombrel::app {

class XdgOpener final : public Opener {
 public:
  Result<void> open_url(const std::string& url) override;
  Result<void> reveal_item(const std::filesystem::path& item) override;
};

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded
// (commas too, which the bus tool would read as list separators).
std::string file_uri(const std::filesystem::path& absolute);

// The session bus address: DBUS_SESSION_BUS_ADDRESS, else the user bus socket under
// XDG_RUNTIME_DIR, else empty (no bus; nothing is auto-launched).
std::string session_bus_address();

}  // namespace ombrel::app
