/*
 * Parses a request text in a fixed order of checks: the byte size, then the object-member count
 * taken from the raw text, then the bounded parse, then the shape. Each refusal is a complete
 * reply text beginning "bad request: ". Only cmd is required. id and args are moved out of the
 * parsed document when present and otherwise keep their defaults.
 */
#include "commands/request_envelope.hpp"

#include <utility>

#include "base/json_member_count.hpp"

namespace ombrel::commands {
namespace {

Unexpected<std::string> bad_request(std::string_view reason) {
  return unexpected("bad request: " + std::string(reason));
}

}  // namespace

std::string request_too_large_text() {
  // With 64 MiB this reads "larger than 64 MiB"; the integer division truncates any remainder.
  return "bad request: larger than " + std::to_string(kMaxRequestBytes / (1024 * 1024)) + " MiB";
}

Expected<RequestEnvelope, std::string> parse_request_envelope(std::string_view text) {
  // A text of exactly kMaxRequestBytes is still accepted.
  if (text.size() > kMaxRequestBytes) return unexpected(request_too_large_text());
  // Counted first: the depth is checked by the parse itself, and neither needs the document.
  if (json_member_count(text) > kMaxRequestMembers) {
    return bad_request("more than " + std::to_string(kMaxRequestMembers) + " object members");
  }
  auto parsed = parse_json_bounded(text);
  if (!parsed) return bad_request(parsed.error());
  Json& request = *parsed;
  if (!request.is_object()) return bad_request("a request must be a JSON object");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return bad_request("\"cmd\" must be a string");

  RequestEnvelope envelope;
  envelope.cmd = std::move(cmd->get_ref<std::string&>());
  if (auto id = request.find("id"); id != request.end()) envelope.id = std::move(*id);
  if (auto args = request.find("args"); args != request.end()) envelope.args = std::move(*args);
  return envelope;
}

}  // namespace ombrel::commands
