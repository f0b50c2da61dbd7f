/*
 * Builds each wanted pane's state in one supervisor pass. PanePass walks the host's pane specs in
 * id order. With no terminal wanted, every pane is reported offline or exited. Otherwise a pane
 * already in runtime_.panes keeps its channel, and any other gets a channel on the first pooled
 * session with room and a free permit, or on a new pool session when none has room. The first
 * error that ends a pane's attempts becomes sticky and fails every later pane of the pass without
 * new attempts, while a capacity refusal lowers the pool's channel limits before the next session
 * is tried.
 */
#include "connections/pane_step.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/utf8.hpp"
#include "connections/answer_within.hpp"
#include "connections/retry_rules.hpp"
#include "connections/session_teardown.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::connections {
namespace {

struct ChosenSession {
  std::string id;
  ssh::Permit permit;
};

PaneState offline_pane(const std::string& id, std::optional<AppError> error) {
  // An offline pane carries neither a channel id nor a session id.
  return PaneState{id, std::nullopt, std::nullopt, "offline", std::nullopt, std::move(error)};
}

ssh::ShellChannelOptions channel_options(const PaneSpec& spec) {
  ssh::ShellChannelOptions options;
  // An absent terminal type is passed on as an empty string.
  options.term = spec.termType.value_or("");
  options.cols = spec.cols;
  options.rows = spec.rows;
  return options;
}

ssh::ShellEnvironment shell_environment(const PaneSpec& spec) {
  return {spec.environmentMode, spec.environmentNames, spec.environmentRestore};
}

asio::awaitable<void> open_and_answer(AppHandle& app, std::string session_id, ssh::Permit permit,
                                      ssh::ShellChannelOptions options,
                                      ssh::ShellEnvironment environment,
                                      AnswerPtr<Result<std::string>> answer) {
  Result<std::string> opened = co_await ssh::open_terminal_channel(
      app, std::move(session_id), std::move(permit), std::move(options), std::move(environment));
  // The channel id is copied first, since opened is moved into complete.
  const std::optional<std::string> id = opened ? std::optional(*opened) : std::nullopt;
  // When the answer no longer takes the result, a channel that did open is closed here so it does
  // not stay open with no pane.
  if (!answer->complete(std::move(opened)) && id) ssh::close_ssh_channel(*id);
}

// The open runs as a task of its own, so a channel that opens after the limit is still
// seen, and closed, rather than left running without a pane.
asio::awaitable<Result<std::string>> open_within(AttemptContext& context, std::string session_id,
                                                 ssh::Permit permit, const PaneSpec& spec) {
  AppHandle& app = context.app;
  auto start = [&app, session_id = std::move(session_id), permit = std::move(permit),
                options = channel_options(spec), environment = shell_environment(spec)](
                   AnswerPtr<Result<std::string>> answer) mutable {
    app.runtime().spawn(open_and_answer(app, std::move(session_id), std::move(permit),
                                        std::move(options), std::move(environment),
                                        std::move(answer)));
  };
  auto opened = co_await answer_within<Result<std::string>>(context.limits.pane_channel_open,
                                                            std::move(start));
  // An empty answer from answer_within becomes the connect-or-timeout error.
  if (!opened) co_return unexpected(std::string("ssh.connect_failed_or_timeout"));
  co_return std::move(*opened);
}

class PanePass {
 public:
  PanePass(AttemptContext context, const HostDemand& demand, ConnectionRuntime& runtime,
           const SessionState& terminal, ReconnectResult& result)
      : context_(std::move(context)),
        demand_(demand),
        runtime_(runtime),
        terminal_(terminal),
        result_(result),
        pool_(clamp_pool_config(demand.profile.sshPool)) {}

  asio::awaitable<std::vector<PaneState>> run() {
    for (const auto& [id, spec] : demand_.panes) {
      if (!demand_.terminal_wanted) {
        keep_unwanted(id);
      } else if (!keep_existing(id)) {
        co_await open_pane(id, spec);
      }
    }
    co_return std::move(states_);
  }

 private:
  void keep_unwanted(const std::string& id) {
    auto found = runtime_.panes.find(id);
    // Only an exited pane keeps its recorded state. Any other, even one with a channel, is
    // reported offline with no error, and runtime_.panes is left as it is.
    if (found != runtime_.panes.end() && found->second.status == "exited") {
      states_.push_back(found->second);
      return;
    }
    states_.push_back(offline_pane(id, std::nullopt));
  }

  // A pane that has a channel keeps it; a shell that ended on a session still open is
  // "exited" with its code and is not opened again.
  bool keep_existing(const std::string& id) {
    auto found = runtime_.panes.find(id);
    // Any pane already in runtime_.panes counts as kept, whatever its status, and is not opened
    // again.
    if (found == runtime_.panes.end()) return false;
    PaneState& pane = found->second;
    if (pane.backendId) refresh_exit(pane);
    states_.push_back(pane);
    // An exited pane is listed but not counted as restored.
    if (pane.status != "exited") ++result_.terminalRestored;
    return true;
  }

  static void refresh_exit(PaneState& pane) {
    auto channel = ssh::lookup_ssh_channel(*pane.backendId);
    if (!channel) return;
    std::optional<std::int32_t> code;
    {
      // The backend lock is held only while the backlog is read.
      std::lock_guard lock((*channel)->backend_mutex());
      if ((*channel)->backlog().is_running()) return;
      code = (*channel)->backlog().exit_code();
    }
    // A shell whose session has closed is not marked exited and keeps its earlier status.
    if (!pane.sshSessionId || !ssh::is_ssh_session_open(*pane.sshSessionId)) return;
    pane.status = "exited";
    pane.exitCode = code;
  }

  asio::awaitable<void> open_pane(const std::string& id, const PaneSpec& spec) {
    if (!runtime_.terminal_session) {
      // With no terminal session, each pane fails with the terminal's own error, or with the
      // connect-or-timeout error when the terminal has none.
      fail(id, terminal_.error.value_or(AppError{ErrorCode::kSshConnectFailedOrTimeout, {}}));
      co_return;
    }
    if (sticky_error_) {
      fail(id, *sticky_error_);
      co_return;
    }
    // Holds the sessions tried for this pane. take_room adds each one it returns, so a refused
    // session is never retried, and the loop ends once neither take_room nor new_pool_session
    // gives a session.
    std::set<std::string> tried;
    for (;;) {
      std::optional<ChosenSession> chosen = take_room(tried);
      std::optional<std::string> made_for_pane;
      if (!chosen) {
        auto made = co_await new_pool_session();
        if (!made) co_return fail_sticky(id, std::move(made).error());
        chosen = std::move(*made);
        made_for_pane = chosen->id;
        tried.insert(chosen->id);
      }
      const std::string session_id = chosen->id;
      auto opened = co_await open_within(context_, session_id, std::move(chosen->permit), spec);
      if (opened) {
        co_await opened_pane(id, session_id, *opened);
        co_return;
      }
      const AppError error = parse_app_error(opened.error());
      // Read right after the failure and before any teardown, so it is the count the refusal saw.
      const std::uint64_t in_use = channels_in_use_of(session_id);
      // A session made for this pane that cannot open it is torn down, and its error becomes
      // sticky.
      if (made_for_pane) {
        co_await teardown_session(TeardownContext{context_.app, context_.hooks, context_.limits},
                                  runtime_, session_id);
        co_return fail_sticky(id, error);
      }
      // Only a capacity refusal on a session already carrying channels is retried on another
      // session; with none in use the refusal says nothing about capacity.
      if (error.code != ErrorCode::kSshChannelCapacity || in_use == 0)
        co_return fail_sticky(id, error);
      // With channelsPerConnection 10 and a refusal at 4 in use, every pool entry's limit drops to
      // at most 4, and the loop then looks for another session.
      learn_channel_capacity(runtime_, pool_.channelsPerConnection, in_use);
    }
  }

  asio::awaitable<void> opened_pane(const std::string& id, const std::string& session_id,
                                    const std::string& channel_id) {
    PaneState pane{id, channel_id, session_id, "online", std::nullopt, std::nullopt};
    // Recorded in runtime_.panes before the script is sent, so a later pass keeps this channel.
    runtime_.panes[id] = pane;
    states_.push_back(std::move(pane));
    ++result_.terminalRestored;
    const std::string_view script = trim_unicode_white_space(demand_.profile.shellInitScript);
    if (script.empty()) co_return;
    // A shell that cannot take its init script is still a working pane.
    static_cast<void>(co_await ssh::write_ssh_channel(channel_id, std::string(script) + "\n"));
  }

  // The first pooled session, in pool order and not tried yet for this pane, that is open,
  // below its limit and has a permit free right now.
  std::optional<ChosenSession> take_room(std::set<std::string>& tried) {
    for (const PoolEntry& entry : runtime_.pool) {
      if (tried.contains(entry.session_id) || !ssh::is_ssh_session_open(entry.session_id)) continue;
      auto session = runtime_.sessions.find(entry.session_id);
      if (session == runtime_.sessions.end()) continue;
      // The terminal session is the primary one and gets the lower limit from
      // effective_channel_limit.
      const bool primary = runtime_.terminal_session == entry.session_id;
      if (channels_in_use(*session->second) >=
          effective_channel_limit(entry.channel_limit, primary))
        continue;
      if (!session->second->channel_permits) continue;
      // try_acquire does not wait, so a session whose permits are all taken is skipped.
      std::optional<ssh::Permit> permit = session->second->channel_permits->try_acquire();
      if (!permit) continue;
      tried.insert(entry.session_id);
      return ChosenSession{entry.session_id, std::move(*permit)};
    }
    return std::nullopt;
  }

  asio::awaitable<Expected<ChosenSession, AppError>> new_pool_session() {
    const AppError exhausted{ErrorCode::kSshPoolExhausted, {}};
    // The pool cap is checked before connecting, so a full pool fails without opening a session.
    if (runtime_.pool.size() >= pool_.maxConnections) co_return unexpected(exhausted);
    auto made = co_await connect_ssh_host(context_, demand_, runtime_, SessionOwner::kTerminal,
                                          /*extra_pool_session=*/true);
    if (!made) co_return unexpected(parse_app_error(made.error()));
    auto session = runtime_.sessions.find(*made);
    // A new session without permits, or whose permits are all taken, also reports the pool as
    // exhausted.
    if (session == runtime_.sessions.end() || !session->second->channel_permits)
      co_return unexpected(exhausted);
    std::optional<ssh::Permit> permit = session->second->channel_permits->try_acquire();
    if (!permit) co_return unexpected(exhausted);
    co_return ChosenSession{*made, std::move(*permit)};
  }

  std::uint64_t channels_in_use_of(const std::string& session_id) const {
    auto session = runtime_.sessions.find(session_id);
    return session == runtime_.sessions.end() ? 0 : channels_in_use(*session->second);
  }

  void fail(const std::string& id, const AppError& error) {
    result_.failures.push_back(Failure{"terminal", id, error});
    states_.push_back(offline_pane(id, error));
  }

  void fail_sticky(const std::string& id, AppError error) {
    // The error is kept for the rest of the pass, so open_pane fails every later pane with it.
    sticky_error_ = error;
    fail(id, error);
  }

  AttemptContext context_;
  const HostDemand& demand_;
  ConnectionRuntime& runtime_;
  const SessionState& terminal_;
  ReconnectResult& result_;
  // The pool config, clamped once at construction, supplies maxConnections and
  // channelsPerConnection.
  const SshPoolConfig pool_;
  std::optional<AppError> sticky_error_;
  std::vector<PaneState> states_;
};

}  // namespace

std::uint64_t effective_channel_limit(std::uint64_t channel_limit, bool primary) {
  // Non-primary sessions keep their limit. The primary gives up two channels when its limit is
  // above 3 and gets 1 otherwise: 10 gives 8, 4 gives 2, and 3 or below gives 1.
  if (!primary) return channel_limit;
  return channel_limit > 3 ? channel_limit - 2 : 1;
}

void learn_channel_capacity(ConnectionRuntime& runtime, std::uint64_t channels_per_connection,
                            std::uint64_t in_use) {
  // in_use is clamped to 1..channels_per_connection and can only lower the learned limit. With 10
  // per connection, in_use 4 gives 4, 15 gives 10, and 0 gives 1.
  const std::uint64_t taken = std::max<std::uint64_t>(1, std::min(channels_per_connection, in_use));
  runtime.learned_channel_limit =
      std::min(taken, runtime.learned_channel_limit.value_or(channels_per_connection));
  for (PoolEntry& entry : runtime.pool) entry.channel_limit = std::min(entry.channel_limit, taken);
}

asio::awaitable<std::vector<PaneState>> reconcile_panes(AttemptContext context,
                                                        const HostDemand& demand,
                                                        ConnectionRuntime& runtime,
                                                        const SessionState& terminal,
                                                        ReconnectResult& result) {
  // A fresh PanePass is made for each call, so sticky errors never carry over between passes;
  // states come back in pane id order.
  PanePass pass(std::move(context), demand, runtime, terminal, result);
  co_return co_await pass.run();
}

}  // namespace ombrel::connections
