#pragma once

// One line of the known_hosts file, read two ways. The list, removal and clearing read
// "patterns key-type key" at any white space and skip what does not read so (a comment, a
// marker line, a key that does not parse, a line that is not UTF-8), keeping it as it is.
// The host-key lookup splits at single spaces and fails on a damaged key of a line naming
// the host: a key it cannot read must not turn a recorded host into an unknown one, which
// would offer to trust whatever key the server shows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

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

// The lookup's fields of a line (without its line feed): split at every single space, the
// first is the pattern list, the third the base64 key (the type field between plays no
// part). Nothing for a comment or a line with fewer than three fields.
struct LookupFields {
  std::string_view patterns;
  std::string_view key;
};
std::optional<LookupFields> split_lookup_fields(std::string_view line);

// The algorithm name of an SSH public-key blob that libssh accepts, or why it is not one.
Expected<std::string, std::string> public_key_blob_type(const std::string& blob);

// The pattern text the core writes and looks up: "host" for port 22, else "[host]:port".
std::string host_pattern_text(std::string_view host, std::uint16_t port);

// Whether a pattern of the file names `pattern_text` (the form above): hashed "|1|salt|hash"
// patterns by their HMAC-SHA1, every other pattern by exact text.
bool pattern_matches(std::string_view pattern, std::string_view pattern_text);

}  // namespace ombrel::connections
