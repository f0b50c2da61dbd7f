#pragma once

// Drives a Dispatcher the way the bridge does, without a window: calls come from the
// main page, replies are collected, events recorded (or, for a benchmark's long runs, written
// out as the bridge would and let go).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "base/queue_main_thread.hpp"
#include "base/runtime.hpp"
#include "commands/dispatcher.hpp"
#include "terminal/pty_registry.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::test {

// What the harness does with the events it is given.
enum class EventLog { kept, dropped };

class RecordingEventSink final : public EventSink {
 public:
  explicit RecordingEventSink(EventLog log = EventLog::kept) : log_(log) {}

  void deliver(std::string_view name, const Json& payload) override {
    if (log_ == EventLog::dropped) {
      // What the bridge pays for an event, without holding on to it.
      [[maybe_unused]] const std::string text = dump_json_lossy(payload);
      return;
    }
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  const EventLog log_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Collects the replies of one call; counts them so a second reply would show.
class ReplyCollector {
 public:
  commands::ReplyChannel channel() {
    return commands::ReplyChannel([this](commands::Reply reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
      arrived_.notify_all();
    });
  }
  // Waits up to `limit` for the first reply.
  std::optional<commands::Reply> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [&] { return !replies_.empty(); })) return std::nullopt;
    return replies_.front();
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return replies_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<commands::Reply> replies_;
};

inline CallingWebview main_page() { return {"main", "ombrel://localhost/", true}; }

class CommandHarness {
 public:
  explicit CommandHarness(std::vector<commands::CommandEntry> table,
                          EventLog log = EventLog::kept)
      : runtime_(RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}),
        events_(log),
        app_(runtime_, main_thread_, events_,
             AppDirectories{.data_dir = dir_.path() / "data", .log_dir = dir_.path() / "log"}),
        dispatcher_(app_, std::move(table)) {}
  // The workers go first: a task still running (a shell channel's pump reporting its exit,
  // a session closing) must not reach the event sink or the handle after they are gone.
  // Local terminals' readers emit their exit through the handle too: as in the core's own
  // shut-down, they are ended and waited for.
  ~CommandHarness() {
    terminal::pty_sessions().kill_all(std::chrono::seconds(10));
    runtime_.shutdown();
  }
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  struct Outcome {
    bool taken = false;
    std::optional<commands::Reply> reply;
    std::size_t replies = 0;
  };

  Outcome call(std::string name, commands::Payload payload, CallingWebview caller = main_page()) {
    auto collector = std::make_shared<ReplyCollector>();
    commands::CommandCall call{std::move(name), std::move(payload),
                               std::make_shared<const CallingWebview>(std::move(caller)),
                               collector->channel()};
    Outcome outcome;
    outcome.taken = dispatcher_.dispatch(std::move(call));
    if (outcome.taken) outcome.reply = collector->wait();
    outcome.replies = collector->count();
    return outcome;
  }

  Outcome call_json(std::string name, const char* payload_json) {
    return call(std::move(name), Json::parse(payload_json));
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  AppHandle& app() { return app_; }
  // Nothing runs its tasks unless a test does (MainThreadRunner).
  QueueMainThread& main_thread() { return main_thread_; }
  commands::Dispatcher& dispatcher() { return dispatcher_; }
  RecordingEventSink& events() { return events_; }

 private:
  TempDir dir_;
  Runtime runtime_;
  QueueMainThread main_thread_;
  RecordingEventSink events_;
  AppHandle app_;
  commands::Dispatcher dispatcher_;
};

// Runs a main thread's tasks on a thread of its own for as long as it lives.
class MainThreadRunner {
 public:
  explicit MainThreadRunner(QueueMainThread& main_thread)
      : main_thread_(main_thread), thread_([this] { main_thread_.run(); }) {}
  ~MainThreadRunner() {
    main_thread_.quit();
    thread_.join();
  }
  MainThreadRunner(const MainThreadRunner&) = delete;
  MainThreadRunner& operator=(const MainThreadRunner&) = delete;

 private:
  QueueMainThread& main_thread_;
  std::thread thread_;
};

}  // namespace ombrel::test
