#pragma once

// The journal's compact text (serialize_rule_journal, rule_journal.hpp) is written straight
// into one string, byte for byte what the JSON library's compact dump (invalid UTF-8
// replaced) gives for the same document, without building the document first: a baseline of
// 200,000 paths would otherwise become a tree of about two million values, each allocated,
// only to be turned into text and dropped.

#include <string>
#include <string_view>

#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

// A JSON string: plain printable ASCII is copied as it is; anything else goes through the
// library's escaping.
void append_json_text(std::string& out, std::string_view text);

// {"<path>":{"local":Identity|null,"remote":Identity|null},...} in the map's path order.
void append_baseline_map(std::string& out, const BaselineMap& baseline);

}  // namespace ombrel::sync
