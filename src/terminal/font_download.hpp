#pragma once

// One HTTPS download of a font file, bounded by its manifest size: an announced length
// other than the manifest's fails before the body is read, and a body that grows past it
// stops there. Blocking; run it on the blocking pool.

#include <string>

#include "base/app_error.hpp"
#include "terminal/font_cache.hpp"

namespace ombrel::terminal {

// The body, or "font size mismatch: <file>", "font size exceeded: <file>" or the HTTPS
// client's text (connection, TLS, time-out, HTTP status 400 to 599).
Result<std::string> download_font(const std::string& url, const std::string& ca_file,
                                  const FontAsset& asset);

}  // namespace ombrel::terminal
