#pragma once

// Standard base64 (RFC 4648 alphabet) as SSH key blobs, known_hosts salts and hashes use it.

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

// Padded with "=" unless `pad` is false (fingerprints are written unpadded).
std::string base64_encode(std::string_view bytes, bool pad = true);

// Carriage returns and line feeds are skipped; padding is optional. Any other character
// outside the alphabet, or a length that cannot be base64, gives nothing.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace ombrel
