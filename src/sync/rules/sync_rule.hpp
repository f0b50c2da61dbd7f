#pragma once

// The persistent model of a sync rule: its definition, the per-path state both sides had
// when they were last in step, and the stored record that joins them. Run state is never
// stored (rule_runtime.hpp).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "sync/inventory.hpp"
#include "transfers/record_json.hpp"

namespace ombrel::sync {

// Field order is the JSON key order of every written rule.
struct Rule {
  static constexpr std::string_view kRecordName = "Rule";

  std::string id;
  std::string name;
  std::string host_id;
  std::string host_name;
  std::string local_path;
  std::string remote_path;
  std::string mode;  // "both", "upload" or "download"
  std::vector<std::string> excludes;
  std::uint64_t interval_seconds = 0;
  bool enabled = false;
  bool propagate_deletes = false;
  std::string conflict_policy;  // "manual", "local" or "remote"
  friend bool operator==(const Rule&, const Rule&) = default;

  // A command argument, read as the journal reads it; the reader's message on failure.
  static Result<Rule> from_json(const Json& value);
};

// Both sides of one path right after they were last brought in step; none = absent there.
struct Baseline {
  std::optional<Identity> local;
  std::optional<Identity> remote;
  friend bool operator==(const Baseline&, const Baseline&) = default;
};

using BaselineMap = std::map<std::string, Baseline>;  // relative path → state, byte order

struct Record {
  Rule rule;
  BaselineMap baseline;
  friend bool operator==(const Record&, const Record&) = default;
};

// All twelve fields equal.
inline bool rules_equal(const Rule& a, const Rule& b) { return a == b; }
// A stored rule exists and the edit changes nothing or only `enabled`.
bool rule_unchanged(const std::optional<Rule>& stored, const Rule& edited);

// "sync-rule:" and the id: the owner of a rule's transfers and the id of its operations.
std::string rule_owner(const std::string& rule_id);

// The rule as its twelve camelCase keys in declaration order.
Json write_rule(const Rule& rule);

// All twelve keys required, others ignored, a key given twice refused.
transfers::ReadResult<Rule> read_rule(const transfers::JsonNode& node);
// "local" and "remote" may be missing or null.
transfers::ReadResult<Baseline> read_baseline(const transfers::JsonNode& node);
// "rule" and "baseline" required.
transfers::ReadResult<Record> read_record(const transfers::JsonNode& node);

}  // namespace ombrel::sync
