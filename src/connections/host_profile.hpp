#pragma once

// A saved or quick-connect SSH host as the interface describes it, with its pool limits, and
// the terminal panes it asks for. Secrets never stand in these records, only secret ids.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::connections {

struct SshPoolConfig {
  static constexpr std::string_view kRecordName = "SshPoolConfig";

  std::uint64_t channelsPerConnection = 8;
  std::uint64_t maxConnections = 64;
  std::uint64_t idleTimeoutSeconds = 60;

  static Result<SshPoolConfig> from_json(const Json& value);
  Json to_json() const;
  friend bool operator==(const SshPoolConfig&, const SshPoolConfig&) = default;
};

// The limits in force: 0 becomes 1; channels and connections at most 256, the idle
// time-out at most 3600 s.
SshPoolConfig clamp_pool_config(const SshPoolConfig& config);

struct HostProfile {
  static constexpr std::string_view kRecordName = "HostProfile";

  std::string id;
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  Json auth;  // the authentication block, kept as given and read when connecting
  bool agentForwarding = false;
  std::vector<std::string> jumpChain;
  std::string preConnectScript;
  std::string postConnectScript;
  std::string shellInitScript;
  SshPoolConfig sshPool;

  static Result<HostProfile> from_json(const Json& value);
  Json to_json() const;
  friend bool operator==(const HostProfile&, const HostProfile&) = default;
};

inline Result<HostProfile> read_host_profile(const Json& value) {
  return HostProfile::from_json(value);
}

// The readable profiles of the array at "/hosts/hosts", in order; others are skipped.
std::vector<HostProfile> hosts_from_config(const Json& document);

struct PaneSpec {
  static constexpr std::string_view kRecordName = "PaneSpec";

  std::string id;
  std::string hostId;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<std::string> termType;
  std::string environmentMode;
  std::vector<std::string> environmentNames;
  std::map<std::string, std::string> environmentRestore;

  static Result<PaneSpec> from_json(const Json& value);
  Json to_json() const;
  friend bool operator==(const PaneSpec&, const PaneSpec&) = default;
};

}  // namespace ombrel::connections
