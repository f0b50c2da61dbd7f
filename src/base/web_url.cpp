/*
 * Parses an absolute web address, with no base, into a WebUrl. clean_input strips the text first;
 * then the scheme is read, and it counts as special only when it has a default port. For a special
 * scheme, the authority is split into userinfo, host and port before the path, query and fragment
 * are cut off. parse_host sends a bracketed host to the IPv6 parser and serialiser, and any other
 * host to percent-decoding, IDNA conversion, the forbidden-character check and, when the last
 * label reads as a number, the IPv4 parser. The helpers share no state; each failure returns one
 * of the fixed message strings, and href is rebuilt piece by piece in normal form.
 */
#include "base/web_url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <idn2.h>

namespace ombrel {
namespace {

constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
constexpr std::string_view kInvalidIdn = "invalid international domain name";

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Called only after is_ascii_hex has passed, so any character that is not a digit or a–f is
  // taken as A–F.
  return c - 'A' + 10;
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Only schemes listed here are parsed whole; every other scheme gets nullopt and is kept as text.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The percent-encode sets; every byte of a non-ASCII code point is always encoded.
enum class EncodeSet { kFragment, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(unsigned char c, EncodeSet set) {
  // Controls, DEL and every byte of 0x80 or above are encoded in every set; each set then adds its
  // own printable characters, with the userinfo set the widest.
  if (c < 0x20 || c > 0x7E) return true;
  const auto any_of = [c](std::string_view chars) {
    return chars.find(static_cast<char>(c)) != std::string_view::npos;
  };
  switch (set) {
    case EncodeSet::kFragment:
      return any_of(" \"<>`");
    case EncodeSet::kSpecialQuery:
      return any_of(" \"#<>'");
    case EncodeSet::kPath:
      return any_of(" \"#<>?`{}");
    case EncodeSet::kUserinfo:
      return any_of(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

void percent_encode_into(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!in_encode_set(c, set)) {
      out.push_back(ch);
      continue;
    }
    out.push_back('%');
    // Byte 0xE9 gives high nibble 14 and low nibble 9, written "%E9" in upper-case hex.
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is copied as it is, so "%zz" and a trailing "%4"
    // survive unchanged.
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) &&
        is_ascii_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// IPv6 ---------------------------------------------------------------------------------

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int { return i < input.size() ? input[i] : -1; };
  const auto fail = [] { return unexpected(std::string(kInvalidIpv6)); };
  // A leading colon must be half of "::"; the run it opens then starts after piece 0.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail();
    // A colon where a piece would start is the second colon of "::", because the first was
    // consumed after the previous piece; a second "::" fails.
    if (at(p) == ':') {
      if (compress) return fail();
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits make one 16-bit piece; a fifth digit is left behind and fails the
    // separator check below.
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    // A dot after the digits marks an embedded IPv4 tail. The digits are re-read as decimal, and
    // the tail needs two pieces, so it may start no later than piece 6.
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= length;
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return fail();
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail();
          ++p;
        }
        // Each pair of numbers fills one piece: 192 then 168 gives 0xC0 * 0x100 + 0xA8 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon fails.
      if (at(p) == -1) return fail();
    } else if (at(p) != -1) {
      return fail();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Pieces after the "::" move to the end. For "1::2", compress is 2 and piece is 3, so one swap
    // exchanges address[7] with address[2], giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // best starts at 1, so a lone zero piece is never compressed, and only a strictly longer run
  // replaces an earlier one.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best) {
      best = end - i;
      compress = i;
    }
    i = end;
  }
  std::string out = "[";
  bool ignore_zero = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // At piece 0 the "::" also supplies the opening colon; anywhere else, the previous piece has
      // already written one colon.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string hex;
    unsigned value = address[i];
    // The do-while writes a zero piece as "0", and leading zeros are never written.
    do {
      hex.insert(hex.begin(), kHex[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    out += hex;
    if (i != 7) out += ":";
  }
  return out + "]";
}

// IPv4 ---------------------------------------------------------------------------------

// One part of an IPv4 host: decimal, octal with a leading 0, or hexadecimal after 0x.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" or "00" has no digits left and counts as zero.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit = -1;
    if (radix == 16 && is_ascii_hex(c)) digit = hex_value(c);
    if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    // Anything past 2^32 is out of range whatever follows; stop growing there.
    value = std::min<std::uint64_t>(
        value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
        std::uint64_t{1} << 40);
  }
  return value;
}

// Empty parts are kept: "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // A trailing dot leaves an empty last part, which is dropped once; a domain that is only empty
  // parts does not end in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  // All digits, or anything else that reads as an IPv4 number ("0x1f", "0x").
  return parse_ipv4_number(parts.back()).has_value() ||
         (!parts.back().empty() &&
          parts.back().find_first_not_of("0123456789") == std::string_view::npos);
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // More than four parts cannot be an address, and an empty inner part fails as a number.
  if (parts.size() > 4) return unexpected(std::string(kInvalidIpv4));
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return unexpected(std::string(kInvalidIpv4));
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return unexpected(std::string(kInvalidIpv4));
  }
  // The last number fills every byte the others leave: with two numbers it must be below 2^24, so
  // "1.65536" gives 1.1.0.0.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return unexpected(std::string(kInvalidIpv4));
  std::uint64_t ipv4 = numbers.back();
  // Earlier numbers take bytes from the top: "127.1" is 127 << 24 plus 1, printed 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((ipv4 >> shift) & 0xFF);
  }
  return out;
}

// Domains ------------------------------------------------------------------------------

bool is_forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x1F || c == 0x7F) return true;
  return std::string_view(" #%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool has_ace_label(std::string_view domain) {
  for (const auto label : split_dots(domain)) {
    if (label.size() >= 4 && to_lower(label.substr(0, 4)) == "xn--") return true;
  }
  return false;
}

Result<std::string> domain_to_ascii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A plain ASCII name with no "xn--" label is only lower-cased; any other name goes through
  // libidn2.
  if (ascii && !has_ace_label(domain)) return to_lower(domain);
  // UTS #46 processing, non-transitional, as the URL rules ask for.
  char* converted = nullptr;
  const int status =
      idn2_to_ascii_8z(domain.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (status != IDN2_OK || converted == nullptr) return unexpected(std::string(kInvalidIdn));
  // The converted text is copied and lower-cased before idn2_free releases it.
  std::string out = to_lower(converted);
  idn2_free(converted);
  if (out.empty()) return unexpected(std::string(kInvalidIdn));
  return out;
}

Result<std::string> parse_host(std::string_view input) {
  if (input.empty()) return unexpected(std::string(kEmptyHost));
  if (input.front() == '[') {
    // The brackets are stripped before parsing, and serialize_ipv6 adds them back, so a lone "["
    // fails.
    if (input.back() != ']' || input.size() < 2) return unexpected(std::string(kInvalidIpv6));
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return unexpected(address.error());
    return serialize_ipv6(*address);
  }
  // Escapes are decoded before conversion, so "ex%41mple" becomes "example", and a decoded "%2F"
  // is caught by the character check below.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  for (const char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return unexpected(std::string(kInvalidDomainCharacter));
    }
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// Paths --------------------------------------------------------------------------------

bool is_single_dot(std::string_view segment) {
  return segment == "." || to_lower(segment) == "%2e";
}

bool is_double_dot(std::string_view segment) {
  const std::string lowered = to_lower(segment);
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

std::vector<std::string> parse_path(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    // Backslashes separate segments just as slashes do.
    std::size_t end = path.find_first_of("/\\", start);
    const bool last = end == std::string_view::npos;
    if (last) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    // ".." drops the previous segment, or nothing at the root; at the end of the path it leaves an
    // empty segment, so "a/b/.." serialises as "/a/".
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      percent_encode_into(encoded, segment, EncodeSet::kPath);
      segments.push_back(std::move(encoded));
    }
    if (last) return segments;
    start = end + 1;
  }
}

// Input clean-up: leading and trailing C0 controls and spaces go, tabs and newlines anywhere.
std::string clean_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Carriage returns are removed as well, wherever they appear.
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

Result<WebUrl> parse_web_url(std::string_view text) {
  const std::string input = clean_input(text);
  // The text must begin with a scheme letter; anything else is taken as relative, and there is no
  // base to resolve it against.
  if (input.empty() || !is_ascii_alpha(input[0])) {
    return unexpected(std::string(kRelativeWithoutBase));
  }
  std::size_t colon = 1;
  while (colon < input.size() && input[colon] != ':') {
    const char c = input[colon];
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return unexpected(std::string(kRelativeWithoutBase));
    }
    ++colon;
  }
  // Running off the end without a colon means there is no scheme.
  if (colon == input.size()) return unexpected(std::string(kRelativeWithoutBase));

  WebUrl url;
  url.scheme = to_lower(std::string_view(input).substr(0, colon));
  const auto scheme_default_port = default_port(url.scheme);
  if (!scheme_default_port) {
    // The rest is kept verbatim after the lower-cased scheme: "MailTo:X" gives "mailto:X", with an
    // empty host.
    url.href = url.scheme + input.substr(colon);
    return url;
  }
  url.special = true;

  std::string_view rest = std::string_view(input).substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // The authority runs to the first slash, backslash, '?' or '#', and rest keeps that character as
  // its start.
  const std::size_t authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  std::string userinfo;
  // The last '@' ends the credentials, so in "a@b@host" the credentials are "a@b", and their '@'
  // is encoded as %40.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return unexpected(std::string(kEmptyHost));
    // The first ':' splits the user from the password; any later colons are encoded within the
    // password.
    const std::size_t split = credentials.find(':');
    std::string username;
    std::string password;
    percent_encode_into(username, credentials.substr(0, split), EncodeSet::kUserinfo);
    if (split != std::string_view::npos) {
      percent_encode_into(password, credentials.substr(split + 1), EncodeSet::kUserinfo);
    }
    if (!username.empty() || !password.empty()) {
      userinfo = username;
      if (!password.empty()) userinfo += ":" + password;
      userinfo += "@";
    }
  }

  // The port separator is the first colon outside brackets.
  std::size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    // Colons inside brackets belong to an IPv6 host, so they are never taken as the port
    // separator.
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      port_colon = i;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, port_colon);
  if (host_text.empty()) return unexpected(std::string(kEmptyHost));
  auto host = parse_host(host_text);
  if (!host) return unexpected(host.error());
  url.host = *host;

  if (port_colon != std::string_view::npos) {
    const std::string_view port_text = authority.substr(port_colon + 1);
    // Only digits are allowed, and an empty port after the colon is accepted and ignored.
    if (port_text.find_first_not_of("0123456789") != std::string_view::npos) {
      return unexpected(std::string(kInvalidPort));
    }
    if (!port_text.empty()) {
      std::uint32_t port = 0;
      for (const char c : port_text) {
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // The limit is checked after each digit, so a long digit string cannot overflow, and
        // "65536" fails.
        if (port > 65535) return unexpected(std::string(kInvalidPort));
      }
      if (port != *scheme_default_port) url.port = static_cast<std::uint16_t>(port);
    }
  }

  // The fragment is split off first, so a '?' inside it stays part of the fragment.
  const std::size_t fragment_start = rest.find('#');
  std::optional<std::string_view> fragment;
  if (fragment_start != std::string_view::npos) {
    fragment = rest.substr(fragment_start + 1);
    rest = rest.substr(0, fragment_start);
  }
  const std::size_t query_start = rest.find('?');
  std::optional<std::string_view> query;
  if (query_start != std::string_view::npos) {
    query = rest.substr(query_start + 1);
    rest = rest.substr(0, query_start);
  }
  // The path after the authority starts with its separator, which is not a segment.
  if (!rest.empty()) rest.remove_prefix(1);

  url.href = url.scheme + "://" + userinfo + url.host;
  if (url.port) url.href += ":" + std::to_string(*url.port);
  for (const auto& segment : parse_path(rest)) url.href += "/" + segment;
  if (query) {
    url.href += "?";
    // The special-query set also encodes the apostrophe, so "'" becomes "%27".
    percent_encode_into(url.href, *query, EncodeSet::kSpecialQuery);
  }
  if (fragment) {
    url.href += "#";
    percent_encode_into(url.href, *fragment, EncodeSet::kFragment);
  }
  return url;
}

}  // namespace ombrel
