/*
 * Builds the JSON the interface sees for port forwards: one object per registry entry, for all
 * sessions or for one. It also emits the change event that names a host and a session. Only the
 * emit can fail; the listing has no error path.
 */
#include "ssh/forwards/forward_commands.hpp"

#include "ssh/forwards/forward_registry.hpp"

namespace ombrel::ssh {

Json forward_info_json(const ForwardEntry& entry) {
  Json out = Json::object();
  out["id"] = entry.id;
  out["sessionId"] = entry.session_id;
  out["kind"] = forward_kind_name(entry.request.kind);
  out["bindHost"] = entry.request.bind_host;
  out["bindPort"] = entry.request.bind_port;
  out["targetHost"] = entry.request.target_host;
  out["targetPort"] = std::to_string(entry.request.target_port);
  out["actualPort"] = entry.actual_port;
  // The ended flag is set only by the accept loop of a local or dynamic forward, so a remote
  // forward shows as active for as long as it is registered.
  out["active"] = !entry.ended->load();
  return out;
}

Result<Json> ssh_port_forward_list(std::optional<std::string> session_id) {
  Json list = Json::array();
  for (const auto& entry : forward_registry().list(session_id)) {
    list.push_back(forward_info_json(*entry));
  }
  return list;
}

Result<void> forward_emit_change(AppHandle& app, std::string session_id, std::string host_id) {
  Json payload = Json::object();
  payload["hostId"] = std::move(host_id);
  payload["sessionId"] = std::move(session_id);
  if (!app.emit("forward://changed", payload)) {
    return unexpected(std::string("cannot emit forward://changed"));
  }
  return {};
}

}  // namespace ombrel::ssh
