#pragma once

// Which Host lines of an OpenSSH client configuration apply to a host name, by ssh's rules:
// "*" stands for any run of characters, "?" for one, everything else (case included) must be
// equal; a line applies when one of its patterns matches and none of its negated ("!")
// patterns does.

#include <string>
#include <string_view>
#include <vector>

namespace ombrel::connections {

bool matches_host_pattern(std::string_view host, std::string_view pattern);

bool host_line_applies(std::string_view host, const std::vector<std::string>& patterns);

// A name that is itself a pattern (or a negation): it stands for no single host.
bool is_host_pattern(std::string_view name);

}  // namespace ombrel::connections
