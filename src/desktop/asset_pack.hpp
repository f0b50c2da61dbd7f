#pragma once

// The build-time half of the asset table: compressing the interface's files and computing
// the script hashes that the content-security policy admits.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::desktop {

// One complete brotli stream of `bytes` with a 22-bit window.
std::vector<std::uint8_t> compress_asset(std::string_view bytes);

// "'sha256-<base64 of the SHA-256 of text>'", the form a CSP source list takes.
std::string script_hash(std::string_view text);

// The exact texts of the page's inline script elements that have content, in document order.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace ombrel::desktop
