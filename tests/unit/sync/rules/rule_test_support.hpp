/*
 * Shared helpers for sync-rule tests: a rule builder with fixed defaults, whole-file read and
 * write helpers, and a fake RuleWork. The fake records each cancel it receives, answers
 * unfinished-transfer queries from a map, and can be told to fail one transfer. Tests fill its
 * public fields before the code under test runs and inspect them afterwards.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sync/rules/rule_work.hpp"
#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync::testing {

// An enabled rule that passes every check on its own.
inline Rule valid_rule(std::string id, std::string local_path = "/home/me/docs",
                       std::string remote_path = "/srv/docs", std::string host_id = "h1") {
  Rule rule;
  rule.id = std::move(id);
  rule.name = "Docs";
  rule.host_id = std::move(host_id);
  rule.host_name = "web 1";
  rule.local_path = std::move(local_path);
  rule.remote_path = std::move(remote_path);
  rule.mode = "both";
  rule.interval_seconds = 60;
  rule.enabled = true;
  rule.conflict_policy = "manual";
  return rule;
}

// Reads in binary so the text comes back byte for byte, line endings included.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  // Missing parent folders are created first, so tests may write into fresh paths.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Records what stopping a rule asked for. `unfinished` maps an owner to its transfers.
class FakeRuleWork final : public RuleWork {
 public:
  void cancel_operation(const std::string& operation_id) override {
    cancelled_operations.push_back(operation_id);
  }
  std::vector<std::string> unfinished_transfers(const std::string& owner) override {
    const auto found = unfinished.find(owner);
    // An owner with no entry gets an empty list rather than an error.
    return found == unfinished.end() ? std::vector<std::string>() : found->second;
  }
  Expected<void, AppError> cancel_transfer(const std::string& transfer_id) override {
    // The hook runs before the failure check, so it fires for the failing transfer as well.
    if (on_cancel_transfer) on_cancel_transfer();
    // The failing id is not recorded as cancelled.
    if (transfer_id == failing_transfer) return unexpected(parse_app_error("transfer not found"));
    cancelled_transfers.push_back(transfer_id);
    return {};
  }

  std::map<std::string, std::vector<std::string>> unfinished;
  std::string failing_transfer;
  std::function<void()> on_cancel_transfer;
  std::vector<std::string> cancelled_operations;
  std::vector<std::string> cancelled_transfers;
};

}  // namespace ombrel::sync::testing
