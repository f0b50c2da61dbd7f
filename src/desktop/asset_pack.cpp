/*
 * Build-time helpers: brotli compression of asset files, CSP hashes of script text, and a small
 * tag scanner that pulls the bodies of inline script elements out of HTML without parsing it
 * fully.
 */
#include "desktop/asset_pack.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace ombrel::desktop {

std::vector<std::uint8_t> compress_asset(std::string_view bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  // Maximum quality with a 2^22-byte window; the buffer was sized for the worst case, and an empty
  // vector marks failure.
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
  if (!ok) return {};
  out.resize(size);
  return out;
}

std::string script_hash(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // Base64 of the 32-byte digest: 4 * ((32 + 2) / 3) = 44 characters, plus one for the terminating
  // NUL that EVP_EncodeBlock writes.
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

namespace {

// The tag name, compared case-insensitively, must be followed by '>', '/' or whitespace, so
// "<scripts>" does not match and neither does a name at the very end.
bool starts_with_tag(std::string_view html, std::size_t at, std::string_view tag) {
  if (html.size() - at < tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(html[at + i])) != tag[i]) return false;
  }
  const std::size_t after = at + tag.size();
  if (after == html.size()) return false;
  const char next = html[after];
  return next == '>' || next == '/' || std::isspace(static_cast<unsigned char>(next));
}

// The index just past the '>' that ends the tag opened at `at`, skipping quoted values.
std::size_t end_of_tag(std::string_view html, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    if (!starts_with_tag(html, pos + 1, "script")) {
      ++pos;
      continue;
    }
    const std::size_t body = end_of_tag(html, pos);
    if (body == std::string_view::npos) break;
    std::size_t close = body;
    // For "<script>a</script>" the body starts at 8 and the next "</script" at 9, so "a" is kept;
    // an empty body, as with a src-only script, is skipped.
    while ((close = html.find("</", close)) != std::string_view::npos && !starts_with_tag(html, close + 2, "script")) {
      close += 2;
    }
    if (close == std::string_view::npos) break;
    if (close > body) scripts.emplace_back(html.substr(body, close - body));
    pos = close + 2;
  }
  return scripts;
}

}  // namespace ombrel::desktop
