#pragma once

// What the connection manager tells the interface about a host: one snapshot per host, and
// the records of wanted and running port forwards. Members are written in the order the
// interface reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::connections {

struct SessionState {
  std::string sessionId;           // empty, never null, when the transport has no session
  std::string status = "offline";  // "connecting", "online" or "offline"
  std::optional<AppError> error;
  friend bool operator==(const SessionState&, const SessionState&) = default;
};

struct PaneState {
  std::string id;
  std::optional<std::string> backendId;
  std::optional<std::string> sshSessionId;
  std::string status = "connecting";     // "connecting", "online", "offline" or "exited"
  std::optional<std::int32_t> exitCode;  // set once "exited"
  std::optional<AppError> error;
  friend bool operator==(const PaneState&, const PaneState&) = default;
};

struct PoolSessionState {
  std::string sessionId;
  std::uint64_t activeChannels = 0;
  std::uint64_t channelLimit = 0;
  bool primary = false;
  friend bool operator==(const PoolSessionState&, const PoolSessionState&) = default;
};

struct Failure {
  std::string kind;  // "terminal", "sftp" or "tunnel"
  std::optional<std::string> name;
  AppError error;
  friend bool operator==(const Failure&, const Failure&) = default;
};

struct ReconnectResult {
  std::uint64_t terminalRequested = 0;
  std::uint64_t terminalRestored = 0;
  std::uint64_t sftpRequested = 0;
  std::uint64_t sftpRestored = 0;
  std::uint64_t tunnelsRequested = 0;
  std::uint64_t tunnelsRestored = 0;
  std::uint64_t transfersInterrupted = 0;
  std::vector<Failure> failures;
  friend bool operator==(const ReconnectResult&, const ReconnectResult&) = default;
};

enum class ForwardKind { kLocal, kRemote, kDynamic };
std::string_view forward_kind_text(ForwardKind kind);

struct ForwardSpec {
  static constexpr std::string_view kRecordName = "ForwardSpec";

  ForwardKind kind = ForwardKind::kLocal;
  std::string bindHost;
  std::uint16_t bindPort = 0;
  std::string targetHost;
  std::uint16_t targetPort = 0;

  // An object with all five members (others ignored) or an array of exactly five.
  static Result<ForwardSpec> from_json(const Json& value);
  friend bool operator==(const ForwardSpec&, const ForwardSpec&) = default;
};

// The compact JSON text of a spec, members in declaration order: also the identity of a
// wanted forward, whatever member order the interface sent.
std::string write_forward_spec(const ForwardSpec& spec);
inline Result<ForwardSpec> read_forward_spec(const Json& value) {
  return ForwardSpec::from_json(value);
}

struct ForwardInfo {
  std::string id;
  std::string sessionId;
  ForwardKind kind = ForwardKind::kLocal;
  std::string bindHost;
  std::uint16_t bindPort = 0;
  std::string targetHost;
  std::string targetPort;  // decimal text
  std::uint16_t actualPort = 0;
  bool active = false;
  friend bool operator==(const ForwardInfo&, const ForwardInfo&) = default;
};

// Same kind, bind host and port and target host, and a target port text equal to the
// wanted port's decimal text.
bool forward_matches(const ForwardInfo& running, const ForwardSpec& wanted);
// The target port as a number; 0 when the text does not parse.
std::uint16_t forward_target_port(const ForwardInfo& info);
// How a forward that failed is named among a pass's failures: bind host, ":", bind port.
std::string forward_failure_name(const ForwardSpec& spec);

enum class SessionOwner { kTerminal, kFile };
// "terminal" or "file" (also as an object whose single member is one of them, set to null).
Result<SessionOwner> read_session_owner(const Json& value);

struct ConnectionSnapshot {
  std::string hostId;
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  std::uint64_t request = 0;
  SessionState terminal;
  SessionState file;
  std::vector<PaneState> panes;
  std::vector<PoolSessionState> terminalPool;
  std::vector<ForwardInfo> forwards;
  bool settled = false;
  bool automatic = false;
  std::uint32_t attempt = 0;
  bool removed = false;
  ReconnectResult result;
  friend bool operator==(const ConnectionSnapshot&, const ConnectionSnapshot&) = default;
};

// 1 more, saturating at the largest 32-bit value.
std::uint32_t next_attempt(std::uint32_t attempt);

Json to_json(const SessionState& state);
Json to_json(const PaneState& state);
Json to_json(const PoolSessionState& state);
Json to_json(const Failure& failure);
Json to_json(const ReconnectResult& result);
Json to_json(const ForwardSpec& spec);
Json to_json(const ForwardInfo& info);
Json to_json(const ConnectionSnapshot& snapshot);

}  // namespace ombrel::connections
