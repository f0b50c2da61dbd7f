/*
 * Reads and writes the stored rule model. write_rule and read_rule are the two halves of a Rule's
 * JSON form; read_record nests read_rule with a map of baselines read by read_baseline, and
 * Rule::from_json reuses read_rule so command arguments are checked as journal records are.
 * rule_unchanged and rule_owner give the commands their edit test and ownership key.
 */
#include "sync/rules/sync_rule.hpp"

#include <utility>

#include "transfers/record_fields.hpp"
#include "transfers/record_read.hpp"
#include "transfers/sync_guard.hpp"

namespace ombrel::sync {
namespace {

using transfers::assign;
using transfers::JsonNode;
using transfers::read_text;
using transfers::ReadResult;
using transfers::RecordFields;

// One side of a baseline goes through the shared optional reader, so it reads as an Identity or as
// none.
ReadResult<std::optional<Identity>> read_side(const JsonNode& node) {
  return transfers::read_optional<Identity>(node, transfers::read_identity);
}

}  // namespace

bool rule_unchanged(const std::optional<Rule>& stored, const Rule& edited) {
  if (!stored) return false;
  // Copying the stored rule and taking the edit's enabled flag makes `enabled` the only field the
  // comparison ignores: turning a rule off with nothing else changed gives true, renaming it gives
  // false.
  Rule compared = *stored;
  compared.enabled = edited.enabled;
  return compared == edited;
}

std::string rule_owner(const std::string& rule_id) {
  return std::string(transfers::kSyncRuleOwnerPrefix) + rule_id;
}

Json write_rule(const Rule& rule) {
  Json out = Json::object();
  out["id"] = rule.id;
  out["name"] = rule.name;
  out["hostId"] = rule.host_id;
  out["hostName"] = rule.host_name;
  out["localPath"] = rule.local_path;
  out["remotePath"] = rule.remote_path;
  out["mode"] = rule.mode;
  out["excludes"] = rule.excludes;
  out["intervalSeconds"] = rule.interval_seconds;
  out["enabled"] = rule.enabled;
  out["propagateDeletes"] = rule.propagate_deletes;
  out["conflictPolicy"] = rule.conflict_policy;
  return out;
}

ReadResult<Rule> read_rule(const JsonNode& node) {
  Rule out;
  RecordFields fields(
      "Rule", {"id", "name", "hostId", "hostName", "localPath", "remotePath", "mode", "excludes",
               "intervalSeconds", "enabled", "propagateDeletes", "conflictPolicy"});
  // Each key's position in the list above picks its case; position 11, conflictPolicy, falls to
  // default.
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.id, read_text(value));
      case 1:
        return assign(out.name, read_text(value));
      case 2:
        return assign(out.host_id, read_text(value));
      case 3:
        return assign(out.host_name, read_text(value));
      case 4:
        return assign(out.local_path, read_text(value));
      case 5:
        return assign(out.remote_path, read_text(value));
      case 6:
        return assign(out.mode, read_text(value));
      case 7:
        return assign(out.excludes, transfers::read_list<std::string>(value, read_text));
      case 8:
        return assign(out.interval_seconds, transfers::read_u64(value));
      case 9:
        return assign(out.enabled, transfers::read_bool(value));
      case 10:
        return assign(out.propagate_deletes, transfers::read_bool(value));
      default:
        return assign(out.conflict_policy, read_text(value));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  // All twelve positions must have been seen, so an entry missing, say, conflictPolicy fails here
  // even though its other keys read well.
  if (auto ok = fields.require({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}); !ok) {
    return unexpected(std::move(ok).error());
  }
  return out;
}

Result<Rule> Rule::from_json(const Json& value) {
  auto read = read_rule(transfers::node_from_json(value));
  // The structured read error is formatted into the message text Result carries.
  if (!read) return unexpected(transfers::format_read_error(read.error()));
  return std::move(*read);
}

ReadResult<Baseline> read_baseline(const JsonNode& node) {
  Baseline out;
  RecordFields fields("Baseline", {"local", "remote"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    // No key is required, so an empty object reads as a path absent on both sides.
    return index == 0 ? assign(out.local, read_side(value)) : assign(out.remote, read_side(value));
  });
  if (!read) return unexpected(std::move(read).error());
  return out;
}

ReadResult<Record> read_record(const JsonNode& node) {
  Record out;
  RecordFields fields("Record", {"rule", "baseline"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    if (index == 0) return assign(out.rule, read_rule(value));
    return assign(out.baseline, transfers::read_map<Baseline>(value, read_baseline));
  });
  if (!read) return unexpected(std::move(read).error());
  if (auto ok = fields.require({0, 1}); !ok) return unexpected(std::move(ok).error());
  return out;
}

}  // namespace ombrel::sync
