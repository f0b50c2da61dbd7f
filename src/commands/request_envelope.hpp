#pragma once

// The request the page's bridge and the headless driver both receive as JSON text:
// {"id": <any, echoed by the driver>, "cmd": <name>, "args": <payload>}. One reader, so
// both refuse the same requests with the same "bad request: ..." texts.

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace ombrel::commands {

struct RequestEnvelope {
  Json id;  // null when absent
  std::string cmd;
  Json args = Json::object();  // the payload; an empty object when absent
};

// The request, or the complete reply text: "bad request: " and the reason.
Expected<RequestEnvelope, std::string> parse_request_envelope(std::string_view text);

}  // namespace ombrel::commands
