#pragma once

#include <string_view>

namespace ombrel::desktop {

// The MIME type under which a file of the interface (or a local file) is served, by its
// extension; "application/octet-stream" when the extension says nothing.
std::string_view mime_type_for(std::string_view path);

}  // namespace ombrel::desktop
