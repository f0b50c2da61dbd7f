#pragma once

// Writes a JSON object into text member by member, byte for byte as dump_json_lossy would
// write the same object built as a document: for records with thousands of entries, which
// would otherwise exist once more as a document of freshly allocated values only to be
// dumped and dropped. Small members still go through a document of their own.

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace ombrel {

// The opening brace is written on construction, the closing one when the writer goes.
class JsonObjectText {
 public:
  explicit JsonObjectText(std::string& out) : out_(out) { out_ += '{'; }
  ~JsonObjectText() { out_ += '}'; }
  JsonObjectText(const JsonObjectText&) = delete;
  JsonObjectText& operator=(const JsonObjectText&) = delete;

  JsonObjectText& add(std::string_view key, const Json& value) {
    return add_text(key, [&](std::string& out) { out += dump_json_lossy(value); });
  }

  // `write(out)` appends the member's value as JSON text.
  template <class Write>
  JsonObjectText& add_text(std::string_view key, Write write) {
    if (!first_) out_ += ',';
    first_ = false;
    append_json_text(out_, key);
    out_ += ':';
    write(out_);
    return *this;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// `{"key":value,…}` of a map with string keys, each value written by `to_json`.
template <class Map, class ToJson>
void append_json_map_text(std::string& out, const Map& values, ToJson to_json) {
  JsonObjectText object(out);
  for (const auto& [key, value] : values) object.add(key, to_json(value));
}

// `[value,…]`, each value written by `to_json`.
template <class List, class ToJson>
void append_json_list_text(std::string& out, const List& values, ToJson to_json) {
  out += '[';
  bool first = true;
  for (const auto& value : values) {
    if (!first) out += ',';
    first = false;
    out += dump_json_lossy(to_json(value));
  }
  out += ']';
}

}  // namespace ombrel
