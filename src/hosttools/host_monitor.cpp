#include "hosttools/host_monitor.hpp"

#include <algorithm>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>

#include "base/time_limits.hpp"
#include "base/utf8.hpp"
#include "connections/host_entry.hpp"
#include "hosttools/stoppable_wait.hpp"
#include "ssh/remote_exec.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::hosttools {
namespace {

using Clock = std::chrono::steady_clock;
using connections::ConnectionSnapshot;
using connections::WatchReceiver;
using ExecOutcome = Expected<ssh::ExecOutput, AppError>;

constexpr std::uint64_t kProbeExecSecs = 15;
constexpr std::uint64_t kLatencyExecSecs = 5;

struct PreviousSample {
  MetricsSample sample;
  Clock::time_point at;
};

// Milliseconds since the epoch, for lastUpdatedAt; a clock reading before the epoch gives 0.
std::uint64_t wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// One command on a registered session, with the exec layer's limit and ended by `stop`.
asio::awaitable<ExecOutcome> exec_stoppable(std::string session_id, std::string command,
                                            std::uint64_t limit_secs, std::stop_token stop) {
  // The session is looked up by id on each call, so a session that has gone away fails this one
  // exec with a parsed AppError.
  auto session = ssh::lookup_ssh_session(session_id);
  if (!session) co_return unexpected(parse_app_error(session.error()));
  ssh::ExecOptions options;
  options.timeout_secs = limit_secs;
  options.cancel = std::move(stop);
  co_return co_await ssh::exec_collect_output(std::move(*session), std::move(command),
                                              std::move(options));
}

// Sleeps in day-long steps until stopped. A branch with nothing to do calls this so that it stays
// alive inside an && join.
asio::awaitable<void> wait_until_stopped(std::stop_token stop) {
  for (;;) {
    const bool slept = co_await sleep_unless_stopped(std::chrono::hours(24), stop);
    if (!slept) co_return;
  }
}

// Counts a host's task as running from its start until its last coroutine has let go of it.
class RunningCount {
 public:
  // Increments here and decrements in the destructor; copying is deleted so each task is counted
  // exactly once.
  explicit RunningCount(std::shared_ptr<std::atomic<std::size_t>> count) : count_(std::move(count)) {
    ++*count_;
  }
  ~RunningCount() { --*count_; }
  RunningCount(const RunningCount&) = delete;
  RunningCount& operator=(const RunningCount&) = delete;

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

class MonitorTask {
 public:
  MonitorTask(AppHandle& app, std::string host_id, WatchReceiver<ConnectionSnapshot> snapshots,
              WatchReceiver<std::uint64_t> generations, std::shared_ptr<MonitorReports> reports,
              MonitorLimits limits, std::stop_token exit,
              std::shared_ptr<std::atomic<std::size_t>> running)
      : running_(std::move(running)),
        app_(app),
        host_id_(std::move(host_id)),
        snapshots_(std::move(snapshots)),
        generations_(std::move(generations)),
        reports_(std::move(reports)),
        limits_(limits),
        exit_(std::move(exit)) {}

  // Each pass is one cycle: take the status, reset and publish, then join the three coroutines
  // with &&, which returns only when all three have finished. Whichever ends first stops the
  // shared cycle source, so the others follow. When a watcher has seen its receiver close, a final
  // report with removed set is published and the task ends.
  static asio::awaitable<void> run(std::shared_ptr<MonitorTask> self) {
    using namespace asio::experimental::awaitable_operators;
    while (!self->exit_.stop_requested()) {
      const HostStatus status = self->current_status();
      {
        std::lock_guard lock(self->mutex_);
        self->start_cycle_locked(status);
      }
      std::stop_source cycle;
      // Registered afresh for each cycle, so an exit request stops the cycle that is currently
      // running.
      const std::stop_callback on_exit(self->exit_, [&cycle] { cycle.request_stop(); });
      co_await (self->watch(self->snapshots_, status, cycle) &&
                self->watch(self->generations_, status, cycle) && self->work(status, cycle));
      if (self->closed_.load()) {
        std::lock_guard lock(self->mutex_);
        self->publish_locked(status.generation, true);
        co_return;
      }
    }
    co_return;
  }

 private:
  // Read fresh on each call. Comparing this with a cycle's saved status is how every loop notices
  // a new generation, a new session or a lost session.
  HostStatus current_status() const {
    const std::uint64_t generation = generations_.get();
    return host_status_of(snapshots_.get(), generation);
  }

  void publish_locked(std::uint64_t generation, bool removed) {
    reports_->publish(app_, host_id_, generation, removed, entry_, latency_ms_);
  }

  // Latency, history and the previous sample live within one cycle.
  void start_cycle_locked(const HostStatus& status) {
    previous_.reset();
    latency_ms_.reset();
    entry_.activeSessionId = status.sessionId;
    entry_.history = History{};
    // Offline keeps the last metrics with only the status changed. Otherwise, metrics left over
    // from an offline or error state are reset to idle before the status shows loading.
    if (status.status == "offline") {
      entry_.metrics.status = "offline";
    } else {
      if (entry_.metrics.status == "offline" || entry_.metrics.status == "error") {
        entry_.metrics = idle_metrics();
      }
      entry_.metrics.status = "loading";
      entry_.metrics.error.reset();
    }
    publish_locked(status.generation, status.removed);
  }

  template <class T>
  asio::awaitable<void> watch(WatchReceiver<T>& receiver, HostStatus status,
                              std::stop_source& cycle) {
    for (;;) {
      if (cycle.stop_requested()) co_return;
      if (receiver.closed()) break;
      // The status is checked before each wait, so a change made before the wait began is not
      // missed.
      if (current_status() != status) {
        cycle.request_stop();
        co_return;
      }
      // Waits with no time limit until the watched value changes, the receiver closes, or the
      // cycle's token stops the wait.
      const auto outcome = co_await receiver.signal()->wait(std::nullopt, cycle.get_token());
      if (outcome == connections::ChangeSignal::Outcome::kStopped) co_return;
      if (outcome == connections::ChangeSignal::Outcome::kClosed) break;
    }
    // Reached only when the receiver closed; run sees closed_ after the join and publishes the
    // removal.
    closed_.store(true);
    cycle.request_stop();
    co_return;
  }

  asio::awaitable<void> work(HostStatus status, std::stop_source& cycle) {
    using namespace asio::experimental::awaitable_operators;
    const std::stop_token stop = cycle.get_token();
    // Without a session, or once removed, there is nothing to probe, so the work idles until a
    // watcher or an exit ends the cycle.
    if (!status.sessionId || status.removed) {
      co_await wait_until_stopped(stop);
      co_return;
    }
    // When both loops have returned, the cycle is stopped so that run starts a new one with a
    // fresh status.
    co_await (metrics_loop(status, stop) && latency_loop(status, stop));
    cycle.request_stop();
    co_return;
  }

  asio::awaitable<void> metrics_loop(HostStatus status, std::stop_token stop) {
    // is_quick_host hosts get no metrics probe; only the latency loop runs for them.
    if (connections::is_quick_host(host_id_)) {
      co_await wait_until_stopped(stop);
      co_return;
    }
    for (;;) {
      const auto started = Clock::now();
      {
        std::lock_guard lock(mutex_);
        // Rechecked under the lock, so a changed host ends this loop without publishing anything
        // for the old status.
        if (current_status() != status) co_return;
        Metrics& metrics = entry_.metrics;
        // A status of ready or unsupported is kept during a repeat probe; any other status becomes
        // loading.
        if (metrics.status != "ready" && metrics.status != "unsupported")
          metrics.status = "loading";
        metrics.error.reset();
        init_history(entry_);
        publish_locked(status.generation, false);
      }
      auto outcome = co_await probe(*status.sessionId, stop);
      // A stop during the probe discards its outcome without publishing it.
      if (stop.stop_requested()) co_return;
      bool unsupported = false;
      {
        std::lock_guard lock(mutex_);
        if (current_status() != status) co_return;
        if (!outcome) {
          entry_.metrics.status = "error";
          entry_.metrics.error = std::move(outcome.error());
          entry_.history.reset();
        } else {
          // An unsupported reply is stored once, then this loop idles for the rest of the cycle
          // instead of probing again.
          unsupported = !outcome->supported;
          take_sample_locked(std::move(*outcome));
        }
        publish_locked(status.generation, false);
      }
      if (unsupported) {
        co_await wait_until_stopped(stop);
        co_return;
      }
      // The interval counts from the probe's start. Example: with a 5 s interval and a 2 s probe,
      // the loop sleeps 3 s, while a probe longer than the interval is followed at once by the
      // next.
      const auto elapsed = Clock::now() - started;
      if (elapsed < limits_.round_interval &&
          !co_await sleep_unless_stopped(limits_.round_interval - elapsed, stop)) {
        co_return;
      }
      if (stop.stop_requested()) co_return;
    }
  }

  asio::awaitable<Expected<MetricsSample, AppError>> probe(std::string session_id,
                                                           std::stop_token stop) {
    const auto step = [&session_id](std::stop_token token) {
      return exec_stoppable(session_id, std::string(kMetricsProbeScript), kProbeExecSecs,
                            std::move(token));
    };
    // An empty result from within_deadline becomes kSshConnectFailedOrTimeout; a present one
    // carries the exec's own outcome, which is checked next.
    auto ran = co_await within_deadline<ExecOutcome>(limits_.probe_deadline, stop, step);
    if (!ran) co_return unexpected(AppError{ErrorCode::kSshConnectFailedOrTimeout, std::nullopt});
    if (!*ran) co_return unexpected(std::move(ran->error()));
    const ssh::ExecOutput& output = **ran;
    // For a nonzero exit, the error text carries the exit code and, when there is any, the trimmed
    // stderr before parse_app_error reads it.
    if (output.exit_code != 0) {
      std::string text =
          "remote metrics command failed with exit code " + std::to_string(output.exit_code);
      const std::string_view stderr_text = trim_unicode_white_space(output.stderr_text);
      if (!stderr_text.empty()) text += ": " + std::string(stderr_text);
      co_return unexpected(parse_app_error(text));
    }
    co_return parse_metrics_reply(output.stdout_text);
  }

  // Builds fresh metrics from one sample. CPU and network rates need the previous supported sample
  // of this cycle, so the first sample of a cycle has only memory and disk figures.
  void take_sample_locked(MetricsSample sample) {
    const auto now = Clock::now();
    Metrics metrics = idle_metrics();
    metrics.status = sample.supported ? "ready" : "unsupported";
    metrics.platform = sample.platform;
    metrics.lastUpdatedAt = wall_clock_ms();
    if (sample.supported) {
      const std::uint64_t total = *sample.memTotal;
      const std::uint64_t available = *sample.memAvailable;
      // Used memory is total minus available, set to 0 when available exceeds total. Example: a
      // total of 8000 with 3000 available gives 5000 used of 8000.
      metrics.memory = usage_from(available > total ? 0 : total - available, total);
      metrics.disk = usage_from(sample.diskUsed, sample.diskTotal);
      if (previous_ && previous_->sample.supported) {
        const MetricsSample& before = previous_->sample;
        metrics.cpuPercent =
            cpu_percent({*before.cpuTotal, *before.cpuIdle}, {*sample.cpuTotal, *sample.cpuIdle});
        // The elapsed time between samples, kept from going below zero, is the divisor for the
        // byte counters.
        const auto interval = std::max(Clock::duration::zero(), now - previous_->at);
        const double seconds = std::chrono::duration<double>(interval).count();
        metrics.network.rxBytesPerSec = counter_rate(before.rxBytes, sample.rxBytes, seconds);
        metrics.network.txBytesPerSec = counter_rate(before.txBytes, sample.txBytes, seconds);
      }
    }
    init_history(entry_);
    append_history(*entry_.history, metrics);
    entry_.metrics = std::move(metrics);
    // Stored with its time so that the next sample can derive rates.
    previous_ = PreviousSample{std::move(sample), now};
  }

  asio::awaitable<void> latency_loop(HostStatus status, std::stop_token stop) {
    // The first latency probe waits latency_first_delay, and a stop during that wait ends the
    // loop.
    if (!co_await sleep_unless_stopped(limits_.latency_first_delay, stop)) co_return;
    const std::string& session_id = *status.sessionId;
    const auto step = [&session_id](std::stop_token token) {
      // ':' does nothing in the shell, so the measured time is the cost of one exec round on the
      // session.
      return exec_stoppable(session_id, ":", kLatencyExecSecs, std::move(token));
    };
    for (;;) {
      const auto started = Clock::now();
      auto ran = co_await within_deadline<ExecOutcome>(limits_.latency_deadline, stop, step);
      if (stop.stop_requested()) co_return;
      {
        std::lock_guard lock(mutex_);
        if (current_status() != status) co_return;
        // A failed or timed-out probe clears the latency instead of keeping the old value.
        latency_ms_.reset();
        if (ran && *ran) {
          // Measured from started, so the time includes all the waiting inside within_deadline as
          // well as the exec itself.
          latency_ms_ = static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)
                  .count());
        }
        publish_locked(status.generation, false);
      }
      if (!co_await sleep_unless_stopped(limits_.latency_interval, stop)) co_return;
    }
  }

  RunningCount running_;  // first: ends last
  AppHandle& app_;
  const std::string host_id_;
  WatchReceiver<ConnectionSnapshot> snapshots_;
  WatchReceiver<std::uint64_t> generations_;
  std::shared_ptr<MonitorReports> reports_;
  const MonitorLimits limits_;
  const std::stop_token exit_;
  std::atomic<bool> closed_{false};

  std::mutex mutex_;
  MonitorEntry entry_;
  std::optional<std::uint64_t> latency_ms_;
  std::optional<PreviousSample> previous_;
};

}  // namespace

// Starts from the struct's defaults and passes all five durations through scaled_limit.
MonitorLimits MonitorLimits::standard() {
  MonitorLimits limits;
  limits.round_interval = scaled_limit(limits.round_interval);
  limits.probe_deadline = scaled_limit(limits.probe_deadline);
  limits.latency_first_delay = scaled_limit(limits.latency_first_delay);
  limits.latency_interval = scaled_limit(limits.latency_interval);
  limits.latency_deadline = scaled_limit(limits.latency_deadline);
  return limits;
}

HostStatus host_status_of(const ConnectionSnapshot& snapshot, std::uint64_t generation) {
  // A snapshot from another generation has not caught up with the current connection, so the host
  // reads as connecting, with no session and not removed.
  if (snapshot.generation != generation)
    return HostStatus{"connecting", std::nullopt, generation, false};
  HostStatus status{snapshot.terminal.status, std::nullopt, generation, snapshot.removed};
  // A session id is set only when the terminal is online and its id is not empty.
  if (snapshot.terminal.status == "online" && !snapshot.terminal.sessionId.empty()) {
    status.sessionId = snapshot.terminal.sessionId;
  }
  return status;
}

void MonitorReports::publish(AppHandle& app, const std::string& host_id, std::uint64_t generation,
                             bool removed, const MonitorEntry& entry,
                             std::optional<std::uint64_t> latency_ms) {
  // Revisions increase across all hosts, one per publish; fetch_add returns the old value, hence
  // the + 1.
  const std::uint64_t revision = revision_.fetch_add(1) + 1;
  Json report =
      monitor_report_json(host_id, generation, revision, removed ? nullptr : &entry, latency_ms);
  {
    std::lock_guard lock(mutex_);
    // A removed host's report carries no entry and drops out of all(); any other report replaces
    // the host's previous one.
    if (removed) {
      reports_.erase(host_id);
    } else {
      reports_[host_id] = report;
    }
  }
  // Emitted after the lock is released, so emit never runs while mutex_ is held.
  app.emit("monitor://changed", report);
}

// Returns the last report of every host that has not been removed, in the map's key order.
Json MonitorReports::all() const {
  std::lock_guard lock(mutex_);
  Json all = Json::array();
  for (const auto& [host_id, report] : reports_) all.push_back(report);
  return all;
}

namespace {
std::atomic<bool> monitor_disabled{false};
}  // namespace

// Once set, the flag stays set for the rest of the process.
void disable_host_monitor() { monitor_disabled.store(true); }

bool host_monitor_disabled() { return monitor_disabled.load(); }

void HostMonitorService::start(AppHandle& app, std::string host_id,
                               WatchReceiver<ConnectionSnapshot> snapshots,
                               WatchReceiver<std::uint64_t> generations) {
  // The task shares reports_, limits_, the exit token and the running counter with the service.
  // The shared_ptr passed to run keeps the task alive until its coroutine ends.
  auto task = std::make_shared<MonitorTask>(app, std::move(host_id), std::move(snapshots),
                                            std::move(generations), reports_, limits_, exit_,
                                            running_);
  app.runtime().spawn(MonitorTask::run(std::move(task)));
}

}  // namespace ombrel::hosttools
