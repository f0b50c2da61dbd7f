#pragma once

// One line of the known_hosts file, read the same way for every use: the host-key lookup,
// the list, removal and clearing. A line that does not read as "patterns key-type key" (a
// comment, a marker line, a key that does not parse) is skipped by all of them alike, so a
// damaged line can be seen, removed, or ignored, but never blocks a host.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::connections {

struct KnownHostPattern {
  std::string text;
  // Present for a listable pattern: a plain host (port 22) or the [host]:port form.
  // Hashed, negated, wildcard, empty and malformed patterns have none.
  std::optional<std::string> host;
  std::uint16_t port = 22;
};

struct KnownHostsLine {
  std::string key_type;  // the algorithm name of the parsed key, equal to the type field
  std::string key_blob;  // the decoded public-key blob
  std::vector<KnownHostPattern> patterns;
  // Where the first field ends in the line as given: what follows is kept as it stands
  // when patterns are taken out of the line.
  std::size_t patterns_end = 0;
};

// `line` without its final line feed. Nothing when the line is not a usable key line.
std::optional<KnownHostsLine> parse_known_hosts_line(std::string_view line);

// The pattern text the core writes and looks up: "host" for port 22, else "[host]:port".
std::string host_pattern_text(std::string_view host, std::uint16_t port);

// Whether a pattern of the file names `pattern_text` (the form above): hashed "|1|salt|hash"
// patterns by their HMAC-SHA1, every other pattern by exact text.
bool pattern_matches(std::string_view pattern, std::string_view pattern_text);

}  // namespace ombrel::connections
