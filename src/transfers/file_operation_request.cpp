/*
 * Turns the JSON `request` into a FileOperationRequest, reading opId, sessionId, action, paths,
 * destination, mode, names and recursive in that order. It stops at the first bad key with a
 * message that names the key. It checks only JSON types and the 32-bit bound of mode; whether the
 * action is known, and the 07777 limit, are left to file_operation.
 */
#include "transfers/file_operation_request.hpp"

#include <limits>

namespace ombrel::transfers {
namespace {

// Gives, for example, "invalid `paths`: expected a list of strings".
std::string invalid(std::string_view key, std::string_view expected) {
  return "invalid `" + std::string(key) + "`: expected " + std::string(expected);
}

// A missing key and a key of the wrong type get distinct messages.
Result<std::string> required_text(const Json& object, std::string_view key) {
  auto member = object.find(key);
  if (member == object.end()) return unexpected("missing field `" + std::string(key) + "`");
  if (!member->is_string()) return unexpected(invalid(key, "a string"));
  return member->get<std::string>();
}

// An absent key and an explicit null both give an empty optional.
Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
  auto member = object.find(key);
  if (member == object.end() || member->is_null()) return std::optional<std::string>();
  if (!member->is_string()) return unexpected(invalid(key, "a string or null"));
  return std::optional<std::string>(member->get<std::string>());
}

}  // namespace

Result<FileOperationRequest> FileOperationRequest::from_json(const Json& value) {
  if (!value.is_object())
    return unexpected(std::string("expected FileOperation, got ") + describe_json(value));
  FileOperationRequest request;
  auto op_id = required_text(value, "opId");
  if (!op_id) return unexpected(op_id.error());
  request.op_id = std::move(*op_id);
  auto session_id = optional_text(value, "sessionId");
  if (!session_id) return unexpected(session_id.error());
  request.session_id = std::move(*session_id);
  auto action = required_text(value, "action");
  if (!action) return unexpected(action.error());
  request.action = std::move(*action);

  auto paths = value.find("paths");
  if (paths == value.end()) return unexpected(std::string("missing field `paths`"));
  if (!paths->is_array()) return unexpected(invalid("paths", "a list of strings"));
  // An empty list is accepted, but one non-string element rejects the whole request.
  for (const Json& path : *paths) {
    if (!path.is_string()) return unexpected(invalid("paths", "a list of strings"));
    request.paths.push_back(path.get<std::string>());
  }
  auto destination = optional_text(value, "destination");
  if (!destination) return unexpected(destination.error());
  request.destination = std::move(*destination);

  if (auto mode = value.find("mode"); mode != value.end() && !mode->is_null()) {
    // Negative and fractional numbers fail is_number_unsigned; 4294967296 passes it but exceeds
    // the bound, so it is refused too.
    if (!mode->is_number_unsigned() ||
        mode->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return unexpected(invalid("mode", "an unsigned 32-bit number or null"));
    }
    request.mode = mode->get<std::uint32_t>();
  }
  if (auto names = value.find("names"); names != value.end() && !names->is_null()) {
    if (!names->is_object()) return unexpected(invalid("names", "an object of strings or null"));
    std::map<std::string, std::string> mapped;
    for (const auto& [key, name] : names->items()) {
      // A single non-string value rejects the whole map.
      if (!name.is_string()) return unexpected(invalid("names", "an object of strings or null"));
      mapped[key] = name.get<std::string>();
    }
    request.names = std::move(mapped);
  }
  if (auto recursive = value.find("recursive"); recursive != value.end()) {
    // An absent key leaves the default false, while null fails is_boolean and is refused.
    if (!recursive->is_boolean()) return unexpected(invalid("recursive", "true or false"));
    request.recursive = recursive->get<bool>();
  }
  return request;
}

}  // namespace ombrel::transfers
