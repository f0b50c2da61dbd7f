#pragma once

// The one rule for a host name the core connects to, hands to a proxy or writes into
// known_hosts. Each of those is a text format of its own: a comma or a leading "@" or "|"
// in a known_hosts line names other hosts or turns the line into a marker, a CR LF in an
// HTTP CONNECT request starts a header, a leading "-" reads as an option to a tool.

#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::ssh {

inline constexpr std::size_t kHostNameMaxBytes = 255;

// Nothing when `host` is a name (UTF-8, at most kHostNameMaxBytes, without white space,
// control characters, commas, wildcards, brackets or colons, not starting with "|", "@",
// "!", "-" or "#") or a bare IPv6 address (with an optional "%zone"). An IPv6 address is
// bracketed only where it stands beside a port, never in a host field. Otherwise
// "invalid host name \"<host, escaped>\": <reason>".
Result<void> check_host_name(std::string_view host);

// "[address]" as a host field may hold it: the address without its brackets; any other
// text unchanged.
std::string_view strip_ipv6_brackets(std::string_view host);

}  // namespace ombrel::ssh
