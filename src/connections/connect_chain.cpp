/*
 * Opens an SSH connection to a target through its chain of jump hops and registers the resulting
 * sessions. connect_chain first resolves the hops, selects a proxy and checks every host name
 * without touching the network. It then connects the first hop, directly or through the proxy, and
 * opens each later hop over a direct-tcpip channel of the session before it. One deadline covers
 * the whole chain, and each step's limit is cut to what is left; progress events go out under the
 * request key. PendingHops collects the established sessions until the last becomes the registered
 * target and the rest its hops.
 */
#include "connections/connect_chain.hpp"

#include <algorithm>
#include <utility>

#include "connections/host_key_prompts.hpp"
#include "connections/jump_chain.hpp"
#include "connections/known_hosts_file.hpp"
#include "connections/proxy_selection.hpp"
#include "ssh/connect_progress.hpp"
#include "ssh/first_hop.hpp"
#include "ssh/host_name.hpp"
#include "ssh/pending_hops.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::connections {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Never negative: a deadline that has passed gives zero.
milliseconds left_until(Clock::time_point deadline) {
  return std::max(milliseconds(0),
                  std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// The hop's own limits, cut to what is left of the whole chain.
ssh::SessionTimings within(ssh::SessionTimings timings, Clock::time_point deadline) {
  // For example, a 30 s connect limit with 12 s left becomes 12 s; limits that are already shorter
  // stay as they are.
  const milliseconds left = left_until(deadline);
  timings.connect_limit = std::min(timings.connect_limit, left);
  timings.auth_limit = std::min(timings.auth_limit, left);
  timings.agent_identity_limit = std::min(timings.agent_identity_limit, left);
  return timings;
}

ssh::ProxyLimits within(ssh::ProxyLimits limits, Clock::time_point deadline) {
  const milliseconds left = left_until(deadline);
  limits.connect = std::min(limits.connect, left);
  limits.step = std::min(limits.step, left);
  return limits;
}

// Prompts still open under the attempt's key end with it, however it ends.
class PromptCloser {
 public:
  // An empty key makes the destructor close nothing.
  PromptCloser(AppHandle& app, std::optional<std::string> key) : app_(app), key_(std::move(key)) {}
  ~PromptCloser() {
    if (key_) host_key_prompts().close_prompt(app_, *key_);
  }
  PromptCloser(const PromptCloser&) = delete;
  PromptCloser& operator=(const PromptCloser&) = delete;

 private:
  AppHandle& app_;
  std::optional<std::string> key_;
};

class Attempt {
 public:
  Attempt(AppHandle& app, const ChainRequest& request, std::size_t count,
          Clock::time_point deadline)
      : app_(app), request_(request), count_(count), deadline_(deadline) {}

  // Silent when the request has no key; hop is 1-based, counted against total.
  void report(std::size_t hop, const ResolvedHost& host, const char* stage) const {
    if (!request_.request_key) return;
    ssh::SshProgress progress;
    progress.hop = static_cast<std::uint32_t>(hop);
    progress.total = static_cast<std::uint32_t>(count_);
    progress.host = host.host;
    progress.port = host.port;
    progress.stage = stage;
    ssh::emit_ssh_progress(app_, *request_.request_key, progress);
  }

  // A step that failed after the whole chain's time ran out failed because of it.
  Result<std::string> failed(std::string text) const {
    // Before the deadline the step's own message is passed through. After it, the message is
    // replaced by one naming the target, the hop count and the whole-chain limit in whole seconds,
    // e.g. "ssh connect h:22 timed out: the chain of 3 hops took longer than 60 s".
    if (Clock::now() < deadline_) return unexpected(std::move(text));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(request_.limits.whole_chain).count();
    return unexpected("ssh connect " + request_.target.host + ":" +
                      std::to_string(request_.target.port) + " timed out: the chain of " +
                      std::to_string(count_) + " hops took longer than " + std::to_string(seconds) +
                      " s");
  }

 private:
  AppHandle& app_;
  const ChainRequest& request_;
  const std::size_t count_;
  const Clock::time_point deadline_;
};

// Profiles are checked when read, but a chain may be handed records made in memory; every
// host here goes into a request line, a SOCKS5 message or a known_hosts line.
Result<void> check_hosts(const std::vector<ResolvedHost>& hops,
                         const std::optional<ssh::ProxySpec>& proxy) {
  // k is 1-based so the message numbers hops as hop_label does; the first invalid host ends the
  // check.
  for (std::size_t k = 1; k <= hops.size(); ++k) {
    if (auto valid = ssh::check_host_name(hops[k - 1].host); !valid) {
      return unexpected("jump hop " + std::to_string(k) + "/" + std::to_string(hops.size()) + ": " +
                        valid.error());
    }
  }
  // Of the proxy, only its host name is checked.
  if (proxy) {
    if (auto valid = ssh::check_host_name(proxy->host); !valid)
      return unexpected("proxy: " + valid.error());
  }
  return {};
}

}  // namespace

// The first hop's label leaves out the host: "jump hop 1/3", but "jump hop 2/3 (gate)".
std::string hop_label(std::size_t hop, std::size_t count, const std::string& host) {
  std::string label = "jump hop " + std::to_string(hop) + "/" + std::to_string(count);
  if (hop > 1) label += " (" + host + ")";
  return label;
}

asio::awaitable<Result<std::string>> connect_chain(AppHandle& app, ChainRequest request) {
  // The deadline is taken before resolution, so the checks made without the network also spend the
  // chain's time.
  const Clock::time_point deadline = Clock::now() + request.limits.whole_chain;
  // Declared before the first co_return, so every exit path closes the prompts opened under the
  // request key.
  PromptCloser closer(app, request.request_key);
  // A request without a config resolves against this null Json.
  static const Json kNoConfig;
  const Json& config = request.config ? *request.config : kNoConfig;

  // Everything that can be judged without the network, in this order.
  const HopResolvers resolvers{
      [&](const std::string& id) {
        return find_host_profile(id, config, request.registry_profile);
      },
      [&](const HostProfile& profile) { return resolve_host_auth(profile, request.secrets); }};
  // Resolution, proxy selection and host-name checks return their first error as it is, without
  // the timeout rewrite of attempt.failed.
  auto hops = resolve_hop_list(request.target, resolvers);
  if (!hops) co_return unexpected(std::move(hops).error());
  auto proxy = select_proxy(request.target.id, config, {request.system_proxy, request.secrets});
  if (!proxy) co_return unexpected(std::move(proxy).error());
  if (auto valid = check_hosts(*hops, *proxy); !valid)
    co_return unexpected(std::move(valid).error());
  auto known_hosts = known_hosts_path(app);
  // A failure to find the known_hosts path is turned from an AppError into text.
  if (!known_hosts) co_return unexpected(format_app_error(known_hosts.error()));

  const std::size_t count = hops->size();
  const Attempt attempt(app, request, count, deadline);
  // Each hop gets its own verifier over the same known_hosts file, request key and host-key wait
  // limit.
  auto verifier = [&]() -> std::shared_ptr<ssh::HostKeyVerifier> {
    return std::make_shared<KnownHostsVerifier>(app, *known_hosts, request.request_key,
                                                request.limits.host_key_wait);
  };
  // Holds the sessions established so far; only the final take hands them out.
  ssh::PendingHops established(app.runtime());

  // The first hop: directly or through the proxy; the proxy never carries a later hop.
  const ResolvedHost& first = hops->front();
  attempt.report(1, first, "connecting");
  // Only the first hop is given the proxy; the selected proxy is moved out here.
  ssh::FirstHopRequest first_request{{first.host, first.port, first.username},
                                     std::move(*proxy),
                                     verifier(),
                                     within(request.limits.timings, deadline),
                                     within(request.limits.proxy, deadline),
                                     request.cancel};
  auto connecting = ssh::connect_first_hop(std::move(first_request));
  auto first_actor = co_await std::move(connecting);
  if (!first_actor) co_return attempt.failed(std::move(first_actor).error());
  established.add(std::move(*first_actor));
  {
    std::string label = hop_label(1, count, first.host);
    // Authentication runs on the session just added, under the first hop's label.
    auto authenticating = established.last().authenticate(first.auth, std::move(label));
    auto authenticated = co_await std::move(authenticating);
    if (!authenticated) co_return attempt.failed(std::move(authenticated).error());
  }
  attempt.report(1, first, "established");

  // Every later hop inside a direct-tcpip channel of the one before.
  for (std::size_t k = 2; k <= count; ++k) {
    const ResolvedHost& hop = (*hops)[k - 1];
    const std::string label = hop_label(k, count, hop.host);
    // Opening the channel has its own limit, also cut to the chain's remaining time.
    const milliseconds open_limit = std::min(request.limits.hop_channel_open, left_until(deadline));
    auto opening = established.last().open_tunnel(hop.host, hop.port, open_limit);
    auto tunnel = co_await std::move(opening);
    if (!tunnel) {
      // A timeout is told apart from other open failures by comparing the error with
      // ssh::kTunnelOpenTimedOut.
      if (tunnel.error() == ssh::kTunnelOpenTimedOut)
        co_return attempt.failed(label + ": channel_open_direct_tcpip timed out");
      co_return attempt.failed(label + ": channel_open_direct_tcpip failed: " + tunnel.error());
    }
    attempt.report(k, hop, "connecting");
    ssh::ConnectTarget target{hop.host, hop.port, hop.username};
    // The new session is built on the tunnel and is verified and timed like the first hop, without
    // the proxy limits.
    auto handshake = ssh::SessionActor::connect_over_hop(
        std::move(*tunnel), label, std::move(target), verifier(),
        within(request.limits.timings, deadline), request.cancel);
    auto actor = co_await std::move(handshake);
    if (!actor) co_return attempt.failed(std::move(actor).error());
    established.add(std::move(*actor));
    auto authenticating = established.last().authenticate(hop.auth, label);
    auto authenticated = co_await std::move(authenticating);
    if (!authenticated) co_return attempt.failed(std::move(authenticated).error());
    attempt.report(k, hop, "authenticating");
    attempt.report(k, hop, "established");
  }

  // The last established session is the target and those before it stay as its hops, in order:
  // with 3 hops the target is hop 3 and the hops are 1 and 2.
  std::vector<std::unique_ptr<ssh::SessionActor>> sessions = established.take();
  ssh::SessionRegistration registration;
  registration.target = std::move(sessions.back());
  sessions.pop_back();
  registration.hops = std::move(sessions);
  registration.agent_forwarding = request.target.agentForwarding;
  // Registration's result becomes the coroutine's result.
  co_return ssh::register_ssh_session(app, std::move(registration));
}

}  // namespace ombrel::connections
