#pragma once

// From a host profile to a registered SSH session: the jump chain checked and resolved
// before any network work, the first hop's proxy chosen, then every hop connected and
// authenticated in turn, each later hop inside a direct-tcpip channel of the hop before it,
// with progress reported under the attempt's request key.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <asio/awaitable.hpp>

#include "app/system_proxy_snapshot.hpp"
#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "connections/host_auth.hpp"
#include "connections/host_key_check.hpp"
#include "connections/host_profile.hpp"
#include "ssh/actor/session_timings.hpp"
#include "ssh/proxy/proxy_client.hpp"

namespace ombrel::connections {

// No attempt takes longer than this, however its hops spend their own limits: five hops
// could otherwise wait minutes each (channel open, handshake with a host-key prompt,
// authentication) while the host shows "connecting".
inline constexpr std::chrono::milliseconds kWholeChainLimit{180'000};

struct ChainLimits {
  ssh::SessionTimings timings;  // per hop: TCP and handshake, authentication, keepalives
  ssh::ProxyLimits proxy;       // the first hop's proxy steps
  std::chrono::milliseconds hop_channel_open{15'000};  // the direct-tcpip open of a later hop
  std::chrono::milliseconds host_key_wait = kHostKeyPromptWait;
  std::chrono::milliseconds whole_chain = kWholeChainLimit;
};

struct ChainRequest {
  HostProfile target;
  // The connection config cache's document: "/hosts/hosts" (jump hosts), "/settings" (proxy).
  std::shared_ptr<const Json> config;
  // Names the progress events and the host-key prompts; none: no progress is reported.
  std::optional<std::string> request_key;
  // A jump host's profile as the connection registry holds it, before the document's.
  RegistryProfileLookup registry_profile;
  SecretSources secrets;
  // The desktop's proxy settings (app::SystemProxySource::read); unset: none.
  std::function<app::SystemProxySnapshot()> system_proxy;
  ChainLimits limits;
  std::stop_token cancel;
};

// "jump hop 1/<count>" for the first hop, "jump hop <k>/<count> (<host>)" from the second.
std::string hop_label(std::size_t hop, std::size_t count, const std::string& host);

// The new session's id. Failures are the failing step's text; once a hop is up, a failure
// (or abandoning the attempt) disconnects every hop opened so far in the background with
// "connection cancelled", and nothing is registered. Past the whole-chain limit the text is
// "ssh connect <host>:<port> timed out: the chain of <n> hops took longer than <s> s".
asio::awaitable<Result<std::string>> connect_chain(AppHandle& app, ChainRequest request);

}  // namespace ombrel::connections
