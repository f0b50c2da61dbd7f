#include "connections/connection_supervisor.hpp"

#include <chrono>
#include <limits>
#include <optional>
#include <stop_token>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "connections/connection_runner.hpp"
#include "connections/retry_rules.hpp"
#include "connections/session_teardown.hpp"
#include "connections/snapshot_publication.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::connections {
namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t saturating_next(std::uint32_t value) {
  return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

HostDemand copy_demand(HostEntry& entry) {
  std::lock_guard lock(entry.demand_mutex);
  return entry.demand;
}

ConnectionSnapshot removed_snapshot(const HostDemand& demand, std::uint64_t handled_generation) {
  ConnectionSnapshot snapshot = initial_connection_snapshot(demand.profile.id);
  snapshot.generation = handled_generation;
  snapshot.request = demand.request;
  snapshot.settled = true;
  return snapshot;
}

// The attempt raced against the generation moving, biased towards the generation: each side
// stops the other through its stop token once it is done, and an attempt that finishes
// after the generation moved is dropped all the same. Stop tokens rather than asio's
// cancellation, because the attempt's waits (the connect chain, the session's answers) are
// built on them. The race runs on a strand: asio's parallel group is not safe when its
// branches complete on different threads of the runtime.
asio::awaitable<std::optional<ConnectionSnapshot>> attempt_unless_superseded(
    AttemptContext context, const HostDemand& demand, ConnectionRuntime& runtime,
    WatchReceiver<std::uint64_t>& generations) {
  using namespace asio::experimental::awaitable_operators;
  std::stop_source attempt_stop;
  std::stop_source watch_stop;
  context.stop = attempt_stop.get_token();
  // The exit ends an attempt the same way.
  const std::stop_callback on_exit(context.manager.exit_token(),
                                   [&attempt_stop] { attempt_stop.request_stop(); });
  auto attempt = [&]() -> asio::awaitable<std::optional<ConnectionSnapshot>> {
    ConnectionSnapshot snapshot = co_await run_connection_attempt(context, demand, runtime);
    watch_stop.request_stop();
    co_return snapshot;
  };
  auto watch = [&]() -> asio::awaitable<void> {
    for (;;) {
      if (generations.has_changed() || generations.closed()) break;
      auto outcome = co_await generations.signal()->wait(std::nullopt, watch_stop.get_token());
      if (outcome == ChangeSignal::Outcome::kStopped) co_return;
      if (outcome == ChangeSignal::Outcome::kClosed) break;
    }
    attempt_stop.request_stop();
  };
  auto race = [&]() -> asio::awaitable<std::optional<ConnectionSnapshot>> {
    co_return co_await (attempt() && watch());
  };
  std::optional<ConnectionSnapshot> snapshot = co_await asio::co_spawn(
      asio::make_strand(co_await asio::this_coro::executor), race(), asio::use_awaitable);
  if (generations.has_changed() || attempt_stop.stop_requested()) co_return std::nullopt;
  co_return snapshot;
}

class Supervisor {
 public:
  Supervisor(ConnectionManager& manager, std::shared_ptr<HostEntry> entry, AppHandle& app)
      : manager_(manager),
        entry_(std::move(entry)),
        app_(app),
        hooks_(manager.hooks()),
        limits_(manager.limits()),
        generations_(entry_->generation_watch, std::make_shared<ChangeSignal>()),
        retry_at_(Clock::now()) {}

  asio::awaitable<void> run() {
    for (;;) {
      if (manager_.stopping()) break;
      sweep_pane_exits(runtime_);
      const HostDemand demand = copy_demand(*entry_);
      if (demand.generation != runtime_.handled_generation) {
        co_await teardown_host_sessions(teardown(), runtime_);
        runtime_.handled_generation = demand.generation;
        runtime_.automatic = false;
        permanent_ = false;
        failures_ = 0;
        retry_at_ = Clock::now();
      }
      if (demand.quick_host_removed) {
        co_await teardown_host_sessions(teardown(), runtime_);
        break;
      }
      if (demand.profile_removed) {
        co_await teardown_host_sessions(teardown(), runtime_);
        publish(removed_snapshot(demand, runtime_.handled_generation));
        if (co_await entry_->wake->wait() == ChangeSignal::Outcome::kClosed) break;
        continue;
      }
      for (const auto& [id, session] : runtime_.sessions) {
        if (ssh::is_ssh_session_open(id)) continue;
        permanent_ = false;
        retry_at_ = Clock::now();
        break;
      }
      if (!permanent_ && Clock::now() >= retry_at_) {
        if (generations_.borrow_and_mark_seen() != runtime_.handled_generation) continue;
        co_await attempt(demand);
      }
      co_await wait();
    }
    // At the exit the sessions are left to the SSH layer's shut-down, which ends them all
    // at once.
  }

 private:
  TeardownContext teardown() { return TeardownContext{app_, hooks_, limits_}; }

  void publish(ConnectionSnapshot snapshot) {
    publish_connection_snapshot(*entry_, &app_, runtime_.handled_generation, std::move(snapshot));
  }

  asio::awaitable<void> attempt(const HostDemand& demand) {
    AttemptContext context{manager_, app_, entry_, hooks_, limits_, {}};
    auto snapshot = co_await attempt_unless_superseded(context, demand, runtime_, generations_);
    if (!snapshot) co_return;  // the generation moved: the next cycle tears down
    const std::vector<Failure>& failures = snapshot->result.failures;
    permanent_ = std::any_of(failures.begin(), failures.end(), [](const Failure& failure) {
      return is_permanent_failure(failure.error);
    });
    const bool failed = !failures.empty();  // read before the snapshot is handed on
    snapshot->attempt = saturating_next(failures_);
    publish(std::move(*snapshot));
    if (!failed) {
      runtime_.automatic = false;
      retry_at_ = Clock::now() + limits_.recheck;
      failures_ = 0;
    } else {
      retry_at_ = Clock::now() + retry_delay(failures_, limits_);
      failures_ = saturating_next(failures_);
    }
  }

  // A recheck's sleep, raced against a wake (every generation bump also wakes).
  asio::awaitable<void> wait() {
    const auto outcome = co_await entry_->wake->wait(Clock::now() + limits_.recheck);
    if (outcome != ChangeSignal::Outcome::kSignalled) co_return;
    permanent_ = false;
    retry_at_ = Clock::now();
  }

  ConnectionManager& manager_;
  std::shared_ptr<HostEntry> entry_;
  AppHandle& app_;
  const ConnectionHooks hooks_;
  const ConnectionLimits limits_;
  WatchReceiver<std::uint64_t> generations_;
  ConnectionRuntime runtime_;
  Clock::time_point retry_at_;
  std::uint32_t failures_ = 0;
  bool permanent_ = false;
};

}  // namespace

void sweep_pane_exits(ConnectionRuntime& runtime) {
  for (auto& [id, pane] : runtime.panes) {
    if (!pane.backendId) continue;
    auto channel = ssh::lookup_ssh_channel(*pane.backendId);
    if (!channel) continue;
    const std::optional<std::int32_t> code = (*channel)->backlog().exit_code();
    if (!code || *code < 0) continue;
    pane.status = "exited";
    pane.exitCode = *code;
  }
}

asio::awaitable<void> run_connection_supervisor(ConnectionManager& manager,
                                                std::shared_ptr<HostEntry> entry, AppHandle& app) {
  const SupervisorCount counted(manager);
  Supervisor supervisor(manager, std::move(entry), app);
  co_await supervisor.run();
}

}  // namespace ombrel::connections
