/*
 * Converts the published connection records to JSON, and reads forward specs and session owners
 * back from what the interface sends. Each to_json builds an object member by member, writing
 * absent optionals and errors as JSON null, and list runs each element through its own to_json.
 * Reading accepts a unit variant's text or its tagged object form. A ForwardSpec may be a keyed
 * object or a five-element array; both shapes fill one pointer table, so read_forward_fields
 * checks them the same way.
 */
#include "connections/published_state.hpp"

#include <charconv>
#include <limits>

#include "base/json_read.hpp"

namespace ombrel::connections {
namespace {

Json error_or_null(const std::optional<AppError>& error) {
  return error ? app_error_to_json(*error) : Json();
}

template <class T>
Json optional_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

template <class T>
Json list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

// A text, or an object whose single member is the text with the value null (the tagged
// form of a unit variant).
Result<std::string> variant_name(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
    return value.begin().key();
  return unexpected(json_read_detail::wrong_type("a variant name", value));
}

Result<ForwardKind> read_forward_kind(const Json& value) {
  auto name = variant_name(value);
  if (!name) return unexpected(std::move(name).error());
  if (*name == "local") return ForwardKind::kLocal;
  if (*name == "remote") return ForwardKind::kRemote;
  if (*name == "dynamic") return ForwardKind::kDynamic;
  return unexpected("unknown variant `" + *name +
                    "`, expected one of `local`, `remote`, `dynamic`");
}

// Field names in positional order: index i names members[i] in both the object and the array form,
// and in every error message.
constexpr const char* kForwardFields[] = {"kind", "bindHost", "bindPort", "targetHost",
                                          "targetPort"};

// Fields are checked in the order kind, bind host, bind port, target host, target port; the first
// that fails is reported as "field `<name>`: <reason>", and later fields are not read.
Result<ForwardSpec> read_forward_fields(const Json* members[5]) {
  ForwardSpec spec;
  const auto fail = [](int i, const std::string& reason) {
    return unexpected("field `" + std::string(kForwardFields[i]) + "`: " + reason);
  };
  auto kind = read_forward_kind(*members[0]);
  if (!kind) return fail(0, kind.error());
  auto bind_host = read_json_as<std::string>(*members[1]);
  if (!bind_host) return fail(1, bind_host.error());
  auto bind_port = read_json_as<std::uint16_t>(*members[2]);
  if (!bind_port) return fail(2, bind_port.error());
  auto target_host = read_json_as<std::string>(*members[3]);
  if (!target_host) return fail(3, target_host.error());
  auto target_port = read_json_as<std::uint16_t>(*members[4]);
  if (!target_port) return fail(4, target_port.error());
  return ForwardSpec{*kind, std::move(*bind_host), *bind_port, std::move(*target_host),
                     *target_port};
}

}  // namespace

std::string_view forward_kind_text(ForwardKind kind) {
  switch (kind) {
    case ForwardKind::kLocal:
      return "local";
    case ForwardKind::kRemote:
      return "remote";
    case ForwardKind::kDynamic:
      return "dynamic";
  }
  // Reached only for a value outside the three enumerators, which then reads as local.
  return "local";
}

Result<ForwardSpec> ForwardSpec::from_json(const Json& value) {
  // Object members are found by name, so their order and any extra keys do not matter; the first
  // missing name in field order is the one reported.
  const Json* members[5] = {};
  if (value.is_object()) {
    for (int i = 0; i < 5; ++i) {
      const auto it = value.find(kForwardFields[i]);
      if (it == value.end())
        return unexpected("missing field `" + std::string(kForwardFields[i]) + "`");
      members[i] = &*it;
    }
  } else if (value.is_array()) {
    // The array form needs exactly five elements, unlike read_record's arrays, which may be
    // shorter.
    if (value.size() != 5) {
      return unexpected("invalid length " + std::to_string(value.size()) +
                        ", expected struct ForwardSpec with 5 elements");
    }
    for (int i = 0; i < 5; ++i) members[i] = &value[static_cast<std::size_t>(i)];
  } else {
    return unexpected(json_read_detail::wrong_type("struct ForwardSpec", value));
  }
  return read_forward_fields(members);
}

std::string write_forward_spec(const ForwardSpec& spec) { return to_json(spec).dump(); }

bool forward_matches(const ForwardInfo& running, const ForwardSpec& wanted) {
  // The running record keeps its target port as text, so the wanted port is compared as decimal
  // text: 80 matches "80" but not "080".
  return running.kind == wanted.kind && running.bindHost == wanted.bindHost &&
         running.bindPort == wanted.bindPort && running.targetHost == wanted.targetHost &&
         running.targetPort == std::to_string(wanted.targetPort);
}

std::string forward_failure_name(const ForwardSpec& spec) {
  return spec.bindHost + ":" + std::to_string(spec.bindPort);
}

std::uint16_t forward_target_port(const ForwardInfo& info) {
  const std::string& text = info.targetPort;
  std::uint16_t port = 0;
  // from_chars must consume the whole text: "8080x", "", "-1" and "70000" (out of range for 16
  // bits) all give 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return port;
}

Result<SessionOwner> read_session_owner(const Json& value) {
  auto name = variant_name(value);
  if (!name) return unexpected(std::move(name).error());
  // Accepts the same two forms as a forward kind: "file" or {"file": null}.
  if (*name == "terminal") return SessionOwner::kTerminal;
  if (*name == "file") return SessionOwner::kFile;
  return unexpected("unknown variant `" + *name + "`, expected `terminal` or `file`");
}

std::uint32_t next_attempt(std::uint32_t attempt) {
  // Saturates: at 4294967295 the count stays put instead of wrapping to 0.
  return attempt == std::numeric_limits<std::uint32_t>::max() ? attempt : attempt + 1;
}

Json to_json(const SessionState& state) {
  Json out = Json::object();
  out["sessionId"] = state.sessionId;
  out["status"] = state.status;
  out["error"] = error_or_null(state.error);
  return out;
}

Json to_json(const PaneState& state) {
  Json out = Json::object();
  out["id"] = state.id;
  // Absent optionals become JSON null, so the member is present in the object either way.
  out["backendId"] = optional_or_null(state.backendId);
  out["sshSessionId"] = optional_or_null(state.sshSessionId);
  out["status"] = state.status;
  out["exitCode"] = optional_or_null(state.exitCode);
  out["error"] = error_or_null(state.error);
  return out;
}

Json to_json(const PoolSessionState& state) {
  Json out = Json::object();
  out["sessionId"] = state.sessionId;
  out["activeChannels"] = state.activeChannels;
  out["channelLimit"] = state.channelLimit;
  out["primary"] = state.primary;
  return out;
}

Json to_json(const Failure& failure) {
  Json out = Json::object();
  out["kind"] = failure.kind;
  out["name"] = optional_or_null(failure.name);
  out["error"] = app_error_to_json(failure.error);
  return out;
}

Json to_json(const ReconnectResult& result) {
  Json out = Json::object();
  out["terminalRequested"] = result.terminalRequested;
  out["terminalRestored"] = result.terminalRestored;
  out["sftpRequested"] = result.sftpRequested;
  out["sftpRestored"] = result.sftpRestored;
  out["tunnelsRequested"] = result.tunnelsRequested;
  out["tunnelsRestored"] = result.tunnelsRestored;
  out["transfersInterrupted"] = result.transfersInterrupted;
  out["failures"] = list(result.failures);
  return out;
}

Json to_json(const ForwardSpec& spec) {
  Json out = Json::object();
  out["kind"] = forward_kind_text(spec.kind);
  out["bindHost"] = spec.bindHost;
  out["bindPort"] = spec.bindPort;
  out["targetHost"] = spec.targetHost;
  out["targetPort"] = spec.targetPort;
  return out;
}

Json to_json(const ForwardInfo& info) {
  Json out = Json::object();
  out["id"] = info.id;
  out["sessionId"] = info.sessionId;
  out["kind"] = forward_kind_text(info.kind);
  out["bindHost"] = info.bindHost;
  out["bindPort"] = info.bindPort;
  out["targetHost"] = info.targetHost;
  out["targetPort"] = info.targetPort;
  out["actualPort"] = info.actualPort;
  out["active"] = info.active;
  return out;
}

Json to_json(const ConnectionSnapshot& snapshot) {
  Json out = Json::object();
  out["hostId"] = snapshot.hostId;
  out["generation"] = snapshot.generation;
  out["revision"] = snapshot.revision;
  out["request"] = snapshot.request;
  // Nested records use their own to_json, so each part of the snapshot's JSON matches that
  // record's standalone form.
  out["terminal"] = to_json(snapshot.terminal);
  out["file"] = to_json(snapshot.file);
  out["panes"] = list(snapshot.panes);
  out["terminalPool"] = list(snapshot.terminalPool);
  out["forwards"] = list(snapshot.forwards);
  out["settled"] = snapshot.settled;
  out["automatic"] = snapshot.automatic;
  out["attempt"] = snapshot.attempt;
  out["removed"] = snapshot.removed;
  out["result"] = to_json(snapshot.result);
  return out;
}

}  // namespace ombrel::connections
