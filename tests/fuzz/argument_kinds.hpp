/*
 * A set of echo overloads turns each parsed argument back into JSON, recursing through vectors,
 * maps, pairs and optionals down to scalars. kind_command wraps one type in an inline command that
 * answers the two-element array [echo(a), echo(b)]. argument_kind_table lists one such command per
 * kind under a short name, which is the name a request must give.
 */
#pragma once

// Commands that each read one kind of argument the command table uses, under the keys "a"
// (required) and "b" (optional), and answer with what they read. The command-argument fuzz
// target dispatches to them; a unit test checks that every kind the real table reads is
// here, so a new kind cannot go unfuzzed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/one_of.hpp"
#include "commands/command_entry.hpp"
#include "commands/pending_record.hpp"

namespace ombrel::fuzz {

inline Json echo(const std::string& value) { return value; }
inline Json echo(bool value) { return value; }
inline Json echo(const Json& value) { return value; }
// A MachineSize echoes only its held value.
inline Json echo(const MachineSize& value) { return value.value; }
template <class T>
  requires std::is_integral_v<T>
Json echo(T value) {
  return value;
}
template <FixedString... Names>
Json echo(const OneOf<Names...>& value) {
  return std::string(value.value());
}
template <FixedString Name>
Json echo(const commands::PendingRecord<Name>& value) {
  return value.value;
}
// The optional and pair overloads are declared ahead so the vector and map templates below can
// find them. For std types, argument-dependent lookup searches only std, so an overload undeclared
// at the template's definition would be missed, for example for text_pairs' vector of pairs.
template <class T>
Json echo(const std::optional<T>& value);
template <class A, class B>
Json echo(const std::pair<A, B>& value);
template <class T>
Json echo(const std::vector<T>& value) {
  Json out = Json::array();
  for (const auto& element : value) out.push_back(echo(element));
  return out;
}
template <class T>
Json echo(const std::map<std::string, T>& value) {
  Json out = Json::object();
  for (const auto& [key, element] : value) out[key] = echo(element);
  return out;
}
template <class A, class B>
Json echo(const std::pair<A, B>& value) {
  Json out = Json::array();
  out.push_back(echo(value.first));
  out.push_back(echo(value.second));
  return out;
}
template <class T>
Json echo(const std::optional<T>& value) {
  // An absent optional echoes as a default-constructed Json.
  return value ? echo(*value) : Json();
}

template <class T>
commands::CommandEntry kind_command(std::string_view name) {
  // The handler's parameter types decide how the dispatcher reads "a" and "b". A call to "u8" with
  // only "a": 3 answers 3 followed by the echo of an empty optional.
  auto answer = [](T required, std::optional<T> optional) -> Result<Json> {
    Json out = Json::array();
    out.push_back(echo(required));
    out.push_back(echo(optional));
    return out;
  };
  return commands::inline_command(name, answer, commands::Required<T>{"a"},
                                  commands::Optional<T>{"b"});
}

using Record = commands::PendingRecord<"Record">;

// The kinds include records nested in vectors and maps, so the readers and echo both recurse
// through containers of records.
inline std::vector<commands::CommandEntry> argument_kind_table() {
  return {
      kind_command<std::string>("text"),
      kind_command<std::uint8_t>("u8"),
      kind_command<std::uint16_t>("u16"),
      kind_command<std::uint32_t>("u32"),
      kind_command<std::uint64_t>("u64"),
      kind_command<MachineSize>("size"),
      kind_command<bool>("bool"),
      kind_command<Json>("json"),
      kind_command<std::vector<std::uint8_t>>("bytes"),
      kind_command<std::vector<std::string>>("text_list"),
      kind_command<std::vector<std::pair<std::string, std::string>>>("text_pairs"),
      kind_command<std::map<std::string, std::string>>("text_map"),
      kind_command<OneOf<"one", "two", "three">>("enum"),
      kind_command<Record>("record"),
      kind_command<std::vector<Record>>("record_list"),
      kind_command<std::map<std::string, Record>>("record_map"),
  };
}

}  // namespace ombrel::fuzz
