/*
 * Reads and writes host profiles, their pool limits and pane specs as JSON through field tables.
 * Each record type lists its fields once, giving a name, a required flag and a reader, and
 * read_record applies that table to a default-built record. Most readers are read_into
 * instantiated for a member pointer; host, auth and sshPool have readers of their own. to_json
 * writes every field back, and hosts_from_config collects the readable profiles of a config
 * document.
 */
#include "connections/host_profile.hpp"

#include <algorithm>

#include "connections/record_fields.hpp"
#include "ssh/host_name.hpp"

namespace ombrel::connections {
namespace {

// The auth block is stored without checks here; it is read when connecting.
Result<void> read_auth(const Json& value, HostProfile& out) {
  out.auth = value;
  return {};
}

// The host is what the connection, a proxy's request and known_hosts are made from.
// Stored profiles may hold an IPv6 address bare or in brackets; the field keeps it bare.
Result<void> read_host(const Json& value, HostProfile& out) {
  auto host = read_json_as<std::string>(value);
  if (!host) return unexpected(std::move(host).error());
  // Validation runs on the stripped form, so the text that was checked is exactly the text stored
  // in the field.
  std::string bare(ssh::strip_ipv6_brackets(*host));
  if (auto valid = ssh::check_host_name(bare); !valid) return unexpected(std::move(valid).error());
  out.host = std::move(bare);
  return {};
}

Result<void> read_pool(const Json& value, HostProfile& out) {
  auto pool = SshPoolConfig::from_json(value);
  if (!pool) return unexpected(std::move(pool).error());
  // Stored as read, not clamped. Callers get the limits in force through clamp_pool_config.
  out.sshPool = *pool;
  return {};
}

// Binds a member pointer and its type into a RecordField whose reader is read_into for that
// member, so each table entry names the field once.
template <class T, T HostProfile::*Member>
constexpr RecordField<HostProfile> host_field(std::string_view name, bool required) {
  return {name, required, &read_into<HostProfile, T, Member>};
}

template <class T, T PaneSpec::*Member>
constexpr RecordField<PaneSpec> pane_field(std::string_view name, bool required) {
  return {name, required, &read_into<PaneSpec, T, Member>};
}

// Pool fields are all 64-bit and optional, so a missing one keeps its default of 8, 64 or 60.
template <std::uint64_t SshPoolConfig::*Member>
constexpr RecordField<SshPoolConfig> pool_field(std::string_view name) {
  return {name, false, &read_into<SshPoolConfig, std::uint64_t, Member>};
}

using Text = std::string;
using TextList = std::vector<std::string>;

// Five entries are marked required: id, host, port, username and auth. A port outside 16 bits
// depends on read_into for uint16_t to reject it.
const std::array<RecordField<HostProfile>, 12> kHostFields = {
    host_field<Text, &HostProfile::id>("id", true),
    host_field<Text, &HostProfile::name>("name", false),
    RecordField<HostProfile>{"host", true, &read_host},
    host_field<std::uint16_t, &HostProfile::port>("port", true),
    host_field<Text, &HostProfile::username>("username", true),
    RecordField<HostProfile>{"auth", true, &read_auth},
    host_field<bool, &HostProfile::agentForwarding>("agentForwarding", false),
    host_field<TextList, &HostProfile::jumpChain>("jumpChain", false),
    // Null is a type error here, not "absent": the whole profile is refused.
    host_field<Text, &HostProfile::preConnectScript>("preConnectScript", false),
    host_field<Text, &HostProfile::postConnectScript>("postConnectScript", false),
    host_field<Text, &HostProfile::shellInitScript>("shellInitScript", false),
    RecordField<HostProfile>{"sshPool", false, &read_pool},
};

const std::array<RecordField<SshPoolConfig>, 3> kPoolFields = {
    pool_field<&SshPoolConfig::channelsPerConnection>("channelsPerConnection"),
    pool_field<&SshPoolConfig::maxConnections>("maxConnections"),
    pool_field<&SshPoolConfig::idleTimeoutSeconds>("idleTimeoutSeconds"),
};

// id, hostId, cols and rows are required. termType reads into an optional, which to_json writes
// back as null when it is empty.
const std::array<RecordField<PaneSpec>, 8> kPaneFields = {
    pane_field<Text, &PaneSpec::id>("id", true),
    pane_field<Text, &PaneSpec::hostId>("hostId", true),
    pane_field<std::uint16_t, &PaneSpec::cols>("cols", true),
    pane_field<std::uint16_t, &PaneSpec::rows>("rows", true),
    pane_field<std::optional<Text>, &PaneSpec::termType>("termType", false),
    pane_field<Text, &PaneSpec::environmentMode>("environmentMode", false),
    pane_field<TextList, &PaneSpec::environmentNames>("environmentNames", false),
    pane_field<std::map<Text, Text>, &PaneSpec::environmentRestore>("environmentRestore", false),
};

// Bounds to [1, max]; e.g. with max 256, 0 becomes 1, 300 becomes 256 and 64 stays 64.
std::uint64_t clamp(std::uint64_t value, std::uint64_t max) {
  return std::clamp<std::uint64_t>(value, 1, max);
}

}  // namespace

Result<SshPoolConfig> SshPoolConfig::from_json(const Json& value) {
  // Starts from a default-built config, so absent fields keep their defaults.
  return read_record(value, kRecordName, kPoolFields, SshPoolConfig{});
}

Json SshPoolConfig::to_json() const {
  Json out = Json::object();
  out["channelsPerConnection"] = channelsPerConnection;
  out["maxConnections"] = maxConnections;
  out["idleTimeoutSeconds"] = idleTimeoutSeconds;
  return out;
}

// Built in member order: channelsPerConnection, maxConnections, idleTimeoutSeconds. Only the idle
// time-out has the larger bound of 3600.
SshPoolConfig clamp_pool_config(const SshPoolConfig& config) {
  return SshPoolConfig{clamp(config.channelsPerConnection, 256), clamp(config.maxConnections, 256),
                       clamp(config.idleTimeoutSeconds, 3600)};
}

Result<HostProfile> HostProfile::from_json(const Json& value) {
  return read_record(value, kRecordName, kHostFields, HostProfile{});
}

Json HostProfile::to_json() const {
  Json out = Json::object();
  out["id"] = id;
  out["name"] = name;
  out["host"] = host;
  out["port"] = port;
  out["username"] = username;
  out["auth"] = auth;
  out["agentForwarding"] = agentForwarding;
  out["jumpChain"] = jumpChain;
  out["preConnectScript"] = preConnectScript;
  out["postConnectScript"] = postConnectScript;
  out["shellInitScript"] = shellInitScript;
  // The pool is written as stored, unclamped, so reading the output back gives an equal profile.
  out["sshPool"] = sshPool.to_json();
  return out;
}

// Any shape mismatch, whether the document is not an object or "hosts" or "hosts.hosts" is missing
// or the wrong type, gives an empty list rather than an error.
std::vector<HostProfile> hosts_from_config(const Json& document) {
  std::vector<HostProfile> out;
  if (!document.is_object()) return out;
  const auto outer = document.find("hosts");
  if (outer == document.end() || !outer->is_object()) return out;
  const auto hosts = outer->find("hosts");
  if (hosts == outer->end() || !hosts->is_array()) return out;
  for (const Json& element : *hosts) {
    // A profile that fails to read is dropped without reporting why; the others keep their order.
    if (auto profile = HostProfile::from_json(element)) out.push_back(std::move(*profile));
  }
  return out;
}

Result<PaneSpec> PaneSpec::from_json(const Json& value) {
  return read_record(value, kRecordName, kPaneFields, PaneSpec{});
}

Json PaneSpec::to_json() const {
  Json out = Json::object();
  out["id"] = id;
  out["hostId"] = hostId;
  out["cols"] = cols;
  out["rows"] = rows;
  // An absent termType is written as JSON null, not omitted.
  out["termType"] = termType ? Json(*termType) : Json();
  out["environmentMode"] = environmentMode;
  out["environmentNames"] = environmentNames;
  out["environmentRestore"] = environmentRestore;
  return out;
}

}  // namespace ombrel::connections
