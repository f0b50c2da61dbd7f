#include "sync/rules/journal_text.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "base/json.hpp"
#include "sync/rules/rule_journal.hpp"

namespace ombrel::sync {
namespace {

// About what one baseline entry of two files takes as text, to size the string once.
constexpr std::size_t kBaselineEntryEstimate = 176;

bool copies_verbatim(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

void append_optional_number(std::string& out, const std::optional<std::uint64_t>& value) {
  if (value) {
    append_number(out, *value);
  } else {
    out += "null";
  }
}

void append_side(std::string& out, const std::optional<Identity>& side) {
  if (!side) {
    out += "null";
    return;
  }
  out += "{\"kind\":";
  append_json_text(out, side->kind);
  out += ",\"size\":";
  append_number(out, side->size);
  out += ",\"modified\":";
  append_optional_number(out, side->modified);
  out += ",\"modifiedNanos\":";
  append_optional_number(out, side->modified_nanos);
  out += '}';
}

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
  if (!copies_verbatim(text)) {
    out += dump_json_lossy(Json(std::string(text)));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void append_baseline_map(std::string& out, const BaselineMap& baseline) {
  out += '{';
  bool first = true;
  for (const auto& [path, state] : baseline) {
    if (!first) out += ',';
    first = false;
    append_json_text(out, path);
    out += ":{\"local\":";
    append_side(out, state.local);
    out += ",\"remote\":";
    append_side(out, state.remote);
    out += '}';
  }
  out += '}';
}

std::string serialize_rule_journal(const std::map<std::string, Record>& records,
                                   bool remote_watch_disabled) {
  std::size_t estimate = 64;
  for (const auto& [id, record] : records) {
    estimate += 512 + record.baseline.size() * kBaselineEntryEstimate;
  }
  std::string out;
  out.reserve(estimate);
  out += "{\"version\":";
  append_number(out, kSyncRuleJournalVersion);
  out += ",\"records\":[";
  bool first = true;
  for (const auto& [id, record] : records) {
    if (!first) out += ',';
    first = false;
    out += "{\"rule\":";
    out += dump_json_lossy(write_rule(record.rule));
    out += ",\"baseline\":";
    append_baseline_map(out, record.baseline);
    out += '}';
  }
  out += "],\"remote_watch_disabled\":";
  out += remote_watch_disabled ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace ombrel::sync
