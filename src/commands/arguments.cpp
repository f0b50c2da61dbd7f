#include "commands/arguments.hpp"

namespace ombrel::commands {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid argument `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

const Json* find_payload_member(const Payload& payload, std::string_view key, std::string* error) {
  const Json* json = std::get_if<Json>(&payload);
  if (json == nullptr) {
    *error = "expected a JSON value for this key, but the call carried raw bytes";
    return nullptr;
  }
  if (!json->is_object()) return nullptr;
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

}  // namespace ombrel::commands
