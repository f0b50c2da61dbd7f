/*
 * Builds the uniform argument-error text and looks up one member of a call's JSON payload for the
 * argument descriptors.
 */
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

Result<const Json*> payload_member(const CommandCall& call, std::string_view key) {
  const Json* json = std::get_if<Json>(&call.payload);
  if (json == nullptr) {
    return unexpected(argument_error(
        call.name, key, "expected a JSON value for this key, but the call carried raw bytes"));
  }
  // A non-object JSON payload, such as an array, makes every key absent rather than an error.
  if (!json->is_object()) return static_cast<const Json*>(nullptr);
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

}  // namespace ombrel::commands
