#pragma once

// Files dragged onto the window from the system file manager: WebKitGTK shows the page the
// drop but not the files' paths, so the view's own drag data (a text/uri-list) is read here
// and handed to the page as an event.

#include <string>
#include <string_view>
#include <vector>

namespace ombrel::desktop {

// The event the page listens to: {paths, x, y}, x and y in the view's pixels.
inline constexpr std::string_view kFileDropEvent = "ombrel://file-drop";

// The local paths of a text/uri-list: "file:" URIs of this machine (no host or "localhost"),
// percent-decoded; comment lines, other schemes, other hosts, relative paths and paths with
// a NUL byte are left out.
std::vector<std::string> dropped_file_paths(std::string_view uri_list);

}  // namespace ombrel::desktop
