#pragma once

// The request the page's bridge and the headless driver both receive as JSON text:
// {"id": <any, echoed by the driver>, "cmd": <name>, "args": <payload>}. One reader, so
// both refuse the same requests with the same "bad request: ..." texts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace ombrel::commands {

// The largest request text accepted. File contents travel as byte arrays (up to four
// characters a byte), so a write of several MiB needs room; 64 MiB keeps the parsed
// document within a few hundred MiB.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024 * 1024;

// The most object members one request may carry, counted before parsing. The largest
// legitimate requests hold the settings document (connections_initialize, about thirty
// members a host) or a directory download's conflict decisions (one or two a file), far
// below this; the count bounds what a runaway caller makes the main thread build.
inline constexpr std::size_t kMaxRequestMembers = 65'536;

struct RequestEnvelope {
  Json id;  // null when absent
  std::string cmd;
  Json args = Json::object();  // the payload; an empty object when absent
};

// The request, or the complete reply text: "bad request: " and the reason.
Expected<RequestEnvelope, std::string> parse_request_envelope(std::string_view text);

// The reply text for a request longer than kMaxRequestBytes, for a reader that stops
// collecting it before it is whole.
std::string request_too_large_text();

}  // namespace ombrel::commands
