/*
 * Turns a progress record into JSON and sends it to the interface under one of two event names,
 * chosen by the request key's prefix. Managed keys are built here, and each carries a fresh uuid.
 */
#include "ssh/connect_progress.hpp"

#include <map>

#include "base/uuid.hpp"

namespace ombrel::ssh {

Json to_json(const SshProgress& progress) {
  Json out = Json::object();
  out["hop"] = progress.hop;
  out["total"] = progress.total;
  out["hostId"] = progress.hostId;
  out["hostName"] = progress.hostName;
  out["host"] = progress.host;
  out["port"] = progress.port;
  out["stage"] = progress.stage;
  return out;
}

std::string managed_request_key(std::string_view host_id, unsigned owner,
                                std::uint64_t generation) {
  // The uuid suffix keeps keys distinct even for the same host, owner and generation, such as
  // "managed-h1-0-3-<uuid>".
  std::string key = "managed-";
  key += host_id;
  key += '-';
  key += std::to_string(owner);
  key += '-';
  key += std::to_string(generation);
  key += '-';
  key += uuid_v4();
  return key;
}

void emit_ssh_progress(AppHandle& app, std::string_view key, const SshProgress& progress) {
  // The test is only the prefix; any key without it goes to a per-key event name.
  if (!key.starts_with("managed-")) {
    app.emit("ssh-progress://" + std::string(key), to_json(progress));
    return;
  }
  // The interface gets this one as a generic map: members in byte order of their names.
  const Json fields = to_json(progress);
  // std::map orders names bytewise, giving hop, host, hostId, hostName, port, stage, total. The
  // pointers stay valid because `fields` is const and outlives the map.
  std::map<std::string, const Json*> by_name;
  for (const auto& [name, value] : fields.items()) by_name.emplace(name, &value);
  Json inner = Json::object();
  for (const auto& [name, value] : by_name) inner[name] = *value;
  Json payload = Json::object();
  payload["progress"] = std::move(inner);
  payload["requestKey"] = std::string(key);
  app.emit("connections://progress", payload);
}

}  // namespace ombrel::ssh
