#pragma once

// Argument descriptors of the command table and the rules by which a call's payload is
// read into them. Context arguments (the application handle, the calling web view, a
// managed state) take nothing from the payload and are read first.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/app_handle.hpp"
#include "base/calling_webview.hpp"
#include "base/json_read.hpp"
#include "commands/command_call.hpp"
#include "commands/kind_name.hpp"
#include "commands/managed_state.hpp"

namespace ombrel::commands {

// What every argument read can reach besides the call itself.
struct CallEnv {
  AppHandle& app;
  const ManagedStates& states;
};

struct ArgSpec {
  std::string key;   // the JSON key, or the context's name
  std::string kind;  // KindName text, or "context"
  bool optional = false;
  friend bool operator==(const ArgSpec&, const ArgSpec&) = default;
};

// "invalid argument `<key>` for command `<name>`: <reason>"
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// The member named `key`, or nullptr when absent (every key is absent unless the payload
// is an object). A raw byte body is an argument error.
Result<const Json*> payload_member(const CommandCall& call, std::string_view key);

// Converts a present member by its kind; a failure names the key and the command.
template <class T>
Result<T> convert_member(const CommandCall& call, std::string_view key, const Json& member) {
  auto value = read_json_as<T>(member);
  if (!value) return unexpected(argument_error(call.name, key, value.error()));
  return value;
}

template <class T>
struct Required {
  using held_type = T;
  std::string_view key;

  ArgSpec spec() const { return {std::string(key), KindName<T>::get(), false}; }

  Result<T> read(const CommandCall& call, CallEnv&) const {
    auto member = payload_member(call, key);
    if (!member) return unexpected(std::move(member).error());
    if (*member == nullptr) return unexpected(argument_error(call.name, key, "missing required key"));
    return convert_member<T>(call, key, **member);
  }
  static T&& pass(T& value) { return std::move(value); }
};

template <class T>
struct Optional {
  using held_type = std::optional<T>;
  std::string_view key;

  ArgSpec spec() const { return {std::string(key), KindName<T>::get(), true}; }

  Result<held_type> read(const CommandCall& call, CallEnv&) const {
    auto member = payload_member(call, key);
    if (!member) return unexpected(std::move(member).error());
    if (*member == nullptr || (*member)->is_null()) return held_type();
    auto value = convert_member<T>(call, key, **member);
    if (!value) return unexpected(std::move(value).error());
    return held_type(std::move(*value));
  }
  static held_type&& pass(held_type& value) { return std::move(value); }
};

struct AppHandleArg {
  using held_type = AppHandle*;
  ArgSpec spec() const { return {"app handle", "context", false}; }
  Result<held_type> read(const CommandCall&, CallEnv& env) const { return &env.app; }
  static AppHandle& pass(held_type value) { return *value; }
};

struct CallerArg {
  using held_type = std::shared_ptr<const CallingWebview>;
  ArgSpec spec() const { return {"calling webview", "context", false}; }
  Result<held_type> read(const CommandCall& call, CallEnv&) const {
    if (call.caller) return call.caller;
    return held_type(std::make_shared<const CallingWebview>());
  }
  static const CallingWebview& pass(const held_type& value) { return *value; }
};

template <class State>
struct StateArg {
  using held_type = std::shared_ptr<State>;
  std::string_view name;

  ArgSpec spec() const { return {std::string(name), "context", false}; }
  Result<held_type> read(const CommandCall& call, CallEnv& env) const {
    auto state = env.states.find<State>();
    if (!state) return unexpected(argument_error(call.name, name, "state not managed"));
    return state;
  }
  static State& pass(const held_type& value) { return *value; }
};

}  // namespace ombrel::commands
