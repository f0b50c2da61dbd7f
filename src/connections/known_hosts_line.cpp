/*
 * Parses known_hosts lines for the two readers. parse_known_hosts_line splits a line at runs of
 * white space. It checks that the base64 key decodes to a blob that libssh imports and whose
 * embedded type equals the type field. It then splits the first field at commas into patterns,
 * each given a host and port only when read_pattern finds a plain or [host]:port form.
 * split_lookup_fields, host_pattern_text and pattern_matches serve the lookup, where a hashed
 * pattern is tested by HMAC-SHA1 of its salt and the wanted pattern text.
 */
#include "connections/known_hosts_line.hpp"

#include <charconv>

#include <libssh/libssh.h>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/utf8.hpp"

namespace ombrel::connections {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v';
}

struct Token {
  std::string_view text;
  std::size_t end = 0;  // offset just past the token in the line
};

// Splits at runs of white space, so leading, trailing and repeated separators yield no empty
// tokens; each token records the offset just past it, which parse_known_hosts_line keeps as
// patterns_end.
std::vector<Token> split_tokens(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) tokens.push_back({line.substr(start, i - start), i});
  }
  return tokens;
}

// One leading '+' is allowed and the rest must be all digits in 1..65535: "+2222" gives 2222,
// while "0", "22x" and "70000" give nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Every form that is not listed falls back to this pattern with no host and port 22.
KnownHostPattern read_pattern(std::string_view text) {
  KnownHostPattern pattern{std::string(text), std::nullopt, 22};
  if (text.empty() || text.front() == '|' || text.front() == '!') return pattern;
  if (text.find_first_of("*?") != std::string_view::npos) return pattern;
  if (text.front() == '[') {
    // rfind takes the last "]:", and close < 2 refuses an empty host: "[]:22" has close 1 and is
    // not listed, "[a]:2222" has close 2 and gives host "a", port 2222.
    const std::size_t close = text.rfind("]:");
    if (close == std::string_view::npos || close < 2) return pattern;
    auto port = parse_port(text.substr(close + 2));
    if (!port) return pattern;
    pattern.host = std::string(text.substr(1, close - 1));
    pattern.port = *port;
    return pattern;
  }
  // A text ending in ']' without the [host]:port form, such as "[a]", is left unlisted rather than
  // taken as a host.
  if (text.back() == ']') return pattern;
  pattern.host = std::string(text);
  return pattern;
}

}  // namespace

Expected<std::string, std::string> public_key_blob_type(const std::string& blob) {
  const auto invalid = [] { return unexpected(std::string("not an SSH public key")); };
  if (blob.size() < 4) return invalid();
  const auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(blob[k]));
  };
  // The blob starts with a four-byte big-endian length of the type name; a length of 0 or one
  // running past the blob's end is refused, and the size check above keeps blob.size() - 4 from
  // wrapping.
  const std::uint32_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
  if (length == 0 || length > blob.size() - 4) return invalid();
  std::string name = blob.substr(4, length);
  const ssh_keytypes_e type = ssh_key_type_from_name(name.c_str());
  if (type == SSH_KEYTYPE_UNKNOWN) return unexpected("unknown key type `" + name + "`");
  ssh_key key = nullptr;
  // libssh 0.10 parses blobs only through its base64 reader.
  if (ssh_pki_import_pubkey_base64(base64_encode(blob).c_str(), type, &key) != SSH_OK) {
    return unexpected("the " + name + " key does not parse");
  }
  // Only the name is returned: the import served as the check, and the key is freed here.
  ssh_key_free(key);
  return name;
}

std::optional<KnownHostsLine> parse_known_hosts_line(std::string_view line) {
  // A line that is not UTF-8 is no entry of ours; list, remove and clear copy it unread.
  if (!is_valid_utf8(line)) return std::nullopt;
  const std::vector<Token> tokens = split_tokens(line);
  if (tokens.size() < 3) return std::nullopt;
  // Tokens are never empty, so front() is defined; a line starting with '#' or '@' is no entry.
  if (tokens[0].text.front() == '#' || tokens[0].text.front() == '@') return std::nullopt;
  auto blob = base64_decode(tokens[2].text);
  if (!blob) return std::nullopt;
  auto type = public_key_blob_type(*blob);
  // A key whose blob names a type other than the type field is not listed.
  if (!type || *type != tokens[1].text) return std::nullopt;

  KnownHostsLine parsed{std::move(*type), std::move(*blob), {}, tokens[0].end};
  std::string_view patterns = tokens[0].text;
  for (;;) {
    // Every comma starts a new pattern, so "a,[b]:2222" gives two listed patterns and "a,,b" keeps
    // an empty, unlisted one between them.
    const std::size_t comma = patterns.find(',');
    parsed.patterns.push_back(read_pattern(patterns.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    patterns.remove_prefix(comma + 1);
  }
  return parsed;
}

std::optional<LookupFields> split_lookup_fields(std::string_view line) {
  if (line.starts_with('#')) return std::nullopt;
  std::string_view fields[3];
  for (std::size_t i = 0; i < 3; ++i) {
    // Splits at single spaces only: two spaces in a row give an empty field, and a tab stays
    // inside a field, so such a line reads differently here than in parse_known_hosts_line; the
    // third field stops at the next space.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
      if (i < 2) return std::nullopt;
      fields[i] = line;
      break;
    }
    fields[i] = line.substr(0, space);
    line.remove_prefix(space + 1);
  }
  return LookupFields{fields[0], fields[2]};
}

std::string host_pattern_text(std::string_view host, std::uint16_t port) {
  // ("h", 22) gives "h" and ("h", 2222) gives "[h]:2222", the forms read_pattern lists back.
  if (port == 22) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool pattern_matches(std::string_view pattern, std::string_view pattern_text) {
  // Any pattern not starting with "|1|" is compared as text, so wildcard and negated patterns only
  // match their own literal text.
  if (!pattern.starts_with("|1|")) return pattern == pattern_text;
  const std::string_view rest = pattern.substr(3);
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  auto salt = base64_decode(rest.substr(0, bar));
  auto hash = base64_decode(rest.substr(bar + 1));
  // A salt or hash that is not base64, or a hash that is not 20 bytes (the SHA-1 digest size),
  // matches nothing.
  if (!salt || !hash || hash->size() != 20) return false;
  return hmac_sha1(*salt, pattern_text) == *hash;
}

}  // namespace ombrel::connections
