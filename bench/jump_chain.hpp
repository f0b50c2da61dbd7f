// Benchmark support: sessions made by the connect chain, as the app makes them for a host
// profile with jump hosts, against the benchmarks' private sshd peers (key login, the peers'
// host keys already trusted in the app's `known_hosts`).
#pragma once

#include <string>
#include <vector>

#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "connections/connect_chain.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel::bench {

// A host profile named `id` for `server`, logging in with its user key, reached through the
// jump hosts named in `jumps` (first hop first).
inline Json key_profile(const std::string& id, const test::SshdPeer& server,
                        std::vector<std::string> jumps = {}) {
  return Json{{"id", id},
              {"host", "127.0.0.1"},
              {"port", server.port()},
              {"username", server.user()},
              {"auth", {{"type", "key"}, {"keyPath", server.user_key().string()}}},
              {"jumpChain", std::move(jumps)}};
}

// Connects `target` (a profile) through the chain; `hosts` holds the jump hosts' profiles.
// The session id or the chain's error.
inline Result<std::string> connect_profile(AppHandle& app, const Json& target, const Json& hosts) {
  connections::ChainRequest request;
  request.target = connections::HostProfile::from_json(target).value();
  request.config = std::make_shared<const Json>(Json{{"hosts", {{"hosts", hosts}}}});
  return test::run_sync(app.runtime(), connections::connect_chain(app, std::move(request)));
}

}  // namespace ombrel::bench
