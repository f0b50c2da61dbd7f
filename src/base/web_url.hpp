#pragma once

// Parsing web addresses the way browsers do (the WHATWG URL rules, without a base URL).
// The special web schemes (http, https, ws, wss, ftp) are parsed whole and serialised in
// their normal form: scheme and host in lower case, international names in their ASCII
// form, IPv4 numbers in dotted decimal, IPv6 compressed, default ports dropped, dot segments
// resolved, and code points outside the allowed sets percent-encoded. Other schemes are
// only recognised by their scheme; the rest of such a text is not checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel {

struct WebUrl {
  std::string scheme;  // lower case
  bool special = false;
  std::string host;  // the serialised host; empty for a scheme that is not parsed whole
  std::optional<std::uint16_t> port;
  std::string href;  // the whole normal form (for other schemes: the text as parsed)
};

// The failure texts describe the fault: "relative URL without a base", "empty host",
// "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
// "invalid domain character", "invalid international domain name".
Result<WebUrl> parse_web_url(std::string_view text);

}  // namespace ombrel
