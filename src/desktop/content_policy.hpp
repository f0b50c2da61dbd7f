#pragma once

// The content-security policy the interface runs under, and how it is completed when a page
// is served.

#include <string>
#include <string_view>
#include <vector>

namespace ombrel::desktop {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' blob: 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: asset: http://asset.localhost https://asset.localhost; "
    "frame-src 'self' asset: http://asset.localhost https://asset.localhost; "
    "media-src 'self' asset: http://asset.localhost https://asset.localhost; "
    "font-src 'self' data: asset: http://asset.localhost https://asset.localhost; "
    "connect-src 'self' https: ipc: http://ipc.localhost";

// `policy` with `script_hashes` appended to its script-src directive (which is added when
// missing). Every other directive, style-src above all, is left exactly as it is: a hash
// there would make the browser ignore 'unsafe-inline'.
std::string complete_policy(std::string_view policy, const std::vector<std::string>& script_hashes);

}  // namespace ombrel::desktop
