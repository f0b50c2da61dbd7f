/*
 * Checks a host name before it is used to connect, sent to a proxy or written to known_hosts, and
 * removes the brackets from a bracketed IPv6 literal. check_host_name first accepts any text that
 * parses as an IPv6 address with an optional zone. Otherwise name_fault names the first rule the
 * text breaks, and escaped renders the host for the error text. strip_ipv6_brackets uses the same
 * IPv6 test, so only a real address loses its brackets.
 */
#include "ssh/host_name.hpp"

#include <array>

#include <arpa/inet.h>

#include "base/utf8.hpp"

namespace ombrel::ssh {
namespace {

bool is_zone_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// An address inet_pton takes, then an optional "%zone" as getaddrinfo takes it.
bool is_ipv6_address(std::string_view host) {
  // Without a '%', find gives npos and substr keeps the whole text. The copy into std::string
  // gives inet_pton the NUL-terminated string it needs.
  const std::size_t percent = host.find('%');
  const std::string address(host.substr(0, percent));
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return false;
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = host.substr(percent + 1);
  // A '%' with nothing after it is refused, e.g. "fe80::1%".
  if (zone.empty()) return false;
  for (const char c : zone) {
    if (!is_zone_char(c)) return false;
  }
  return true;
}

// Space itself counts here, along with every byte below it and DEL. Bytes from 0x80 up pass, since
// UTF-8 validity is checked separately.
bool is_space_or_control(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// The host as an error text may show it: control bytes and quotes escaped, so that the
// text cannot break the line or the quoting it stands in.
std::string escaped(std::string_view host) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    // For example, a"b shows as a\"b and a tab shows as \x09. Bytes from 0x80 up are copied
    // unchanged.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// Why the text is no host name, or empty.
std::string_view name_fault(std::string_view host) {
  if (host.empty()) return "it is empty";
  // The limit counts bytes, not characters, and is checked before the UTF-8 scan.
  if (host.size() > kHostNameMaxBytes) return "it is longer than 255 bytes";
  if (!is_valid_utf8(host)) return "it is not valid UTF-8";
  // host is non-empty here, so front() is defined.
  switch (host.front()) {
    case '|':
    case '@':
    case '!':
    case '-':
    case '#':
      return "it starts with a character reserved by known_hosts or command lines";
    default:
      break;
  }
  // The first offending byte decides which reason is reported.
  for (const char c : host) {
    if (is_space_or_control(static_cast<unsigned char>(c)))
      return "it contains white space or a control character";
    if (c == ',') return "it contains a comma";
    if (c == '*' || c == '?') return "it contains a wildcard";
    if (c == '[' || c == ']' || c == ':') return "it contains a bracket or a colon";
  }
  return {};
}

}  // namespace

Result<void> check_host_name(std::string_view host) {
  // IPv6 is tried first because an address has colons, which name_fault refuses.
  if (is_ipv6_address(host)) return {};
  const std::string_view fault = name_fault(host);
  if (fault.empty()) return {};
  return unexpected("invalid host name \"" + escaped(host) + "\": " + std::string(fault));
}

std::string_view strip_ipv6_brackets(std::string_view host) {
  // "[]" gives an empty inside, which inet_pton refuses, so the text comes back unchanged.
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return host;
  const std::string_view inside = host.substr(1, host.size() - 2);
  return is_ipv6_address(inside) ? inside : host;
}

}  // namespace ombrel::ssh
