/*
 * Maps each C++ argument type to its kind text through the KindName<T>::get specializations.
 * Scalars and text have fixed names, and containers build theirs recursively from their parts, so
 * std::vector<std::map<std::string, std::uint32_t>> gives "list<map<u32>>". Enums list their names
 * and records give their kRecordName. The primary template is only declared, so a type with no
 * matching specialization fails to compile.
 */
#pragma once

// The name of each argument kind as the command table describes it; used to check the
// registered table against its fixture and in argument error texts.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/one_of.hpp"

namespace ombrel::commands {

template <class T>
struct KindName;

template <> struct KindName<std::string> { static std::string get() { return "text"; } };
template <> struct KindName<std::uint8_t> { static std::string get() { return "u8"; } };
template <> struct KindName<std::uint16_t> { static std::string get() { return "u16"; } };
template <> struct KindName<std::uint32_t> { static std::string get() { return "u32"; } };
template <> struct KindName<std::uint64_t> { static std::string get() { return "u64"; } };
template <> struct KindName<MachineSize> { static std::string get() { return "size"; } };
template <> struct KindName<bool> { static std::string get() { return "bool"; } };
template <> struct KindName<Json> { static std::string get() { return "json"; } };
// This full specialization wins over the vector partial one below, so byte vectors read "bytes"
// rather than "list<u8>".
template <> struct KindName<std::vector<std::uint8_t>> { static std::string get() { return "bytes"; } };

template <class T>
struct KindName<std::vector<T>> {
  static std::string get() { return "list<" + KindName<T>::get() + ">"; }
};

template <class A, class B>
struct KindName<std::pair<A, B>> {
  static std::string get() { return "pair<" + KindName<A>::get() + "," + KindName<B>::get() + ">"; }
};

template <class T>
struct KindName<std::map<std::string, T>> {
  static std::string get() { return "map<" + KindName<T>::get() + ">"; }
};

// Names are joined with '|' in declaration order, so OneOf with names a and b gives "enum<a|b>".
template <FixedString... Names>
struct KindName<OneOf<Names...>> {
  static std::string get() {
    std::string text = "enum<";
    bool first = true;
    for (auto name : OneOf<Names...>::kNames) {
      if (!first) text += '|';
      text += name;
      first = false;
    }
    return text + ">";
  }
};

template <JsonRecord T>
struct KindName<T> {
  static std::string get() { return std::string(T::kRecordName); }
};

}  // namespace ombrel::commands
