#pragma once

// Turning a command body's result into the one reply of its call.

#include <string>
#include <type_traits>
#include <utility>

#include "base/app_error.hpp"
#include "base/binary_body.hpp"
#include "base/json.hpp"
#include "commands/command_call.hpp"

namespace ombrel::commands {

// The value's JSON text, with U+FFFD for every invalid UTF-8 sequence in its strings.
Reply success_reply(const Json& value);

// The AppError's JSON object (app_error_to_ipc).
Reply error_reply(const AppError& error);

// A framework-level failure: a plain JSON string.
Reply plain_error_reply(std::string_view text);

inline AppError to_app_error(const AppError& error) { return error; }
inline AppError to_app_error(const std::string& text) { return parse_app_error(text); }

// A body returns Expected<T, E> with E an AppError or a failure text and T void, BinaryBody,
// JsonText or anything that converts to JSON.
template <class T, class E>
Reply to_reply(Expected<T, E>&& result) {
  if (!result) return error_reply(to_app_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Reply{true, "null"};
  } else if constexpr (std::is_same_v<T, BinaryBody>) {
    return Reply{true, std::move(result->bytes), true};
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return Reply{true, std::move(result->text)};
  } else if constexpr (std::is_same_v<T, Json>) {
    return success_reply(*result);
  } else {
    return success_reply(Json(std::move(*result)));
  }
}

}  // namespace ombrel::commands
