#pragma once

// What the transfer engine's tests share: a clock whose sleeps move its time at once, an
// event sink that keeps what it was given, an engine over a fake session table, and a way
// to run a coroutine to its end.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "base/event_sink.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::transfers::testing {

class FakeClock final : public TransferClock {
 public:
  time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  asio::awaitable<void> sleep_for(std::chrono::nanoseconds duration) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      now_ += duration;
      sleeps_.push_back(duration);
      // A wait that never ends is a failed test, not a hung one.
      if (sleeps_.size() > 100000) std::abort();
      hook = on_sleep_;
    }
    if (hook) hook();
    co_return;
  }
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  std::vector<std::chrono::nanoseconds> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  // Runs after every sleep, outside the clock's lock.
  void on_sleep(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_sleep_ = std::move(hook);
  }
  std::chrono::nanoseconds elapsed() {
    std::lock_guard lock(mutex_);
    return now_ - time_point{};
  }

 private:
  std::mutex mutex_;
  time_point now_{};
  std::vector<std::chrono::nanoseconds> sleeps_;
  std::function<void()> on_sleep_;
};

class RecordingSink final : public EventSink {
 public:
  void deliver(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
  }
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Json> named(std::string_view name) {
    std::vector<Json> out;
    for (auto& [event, payload] : events()) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Sessions the tests control: which are registered and which host owns each.
struct FakeSessions {
  std::mutex mutex;
  std::set<std::string> registered;
  std::map<std::string, HostRef> hosts;
  // Host id to its online "file" session; a host without one fails to settle.
  std::map<std::string, std::string> online;

  SessionDirectory directory() {
    return SessionDirectory{
        [this](const std::string& session) -> std::optional<HostRef> {
          std::lock_guard lock(mutex);
          auto it = hosts.find(session);
          if (it == hosts.end()) return std::nullopt;
          return it->second;
        },
        [this](const std::string& session) {
          std::lock_guard lock(mutex);
          return registered.contains(session);
        },
        [this](const std::string& host) { return online_session(host); },
        [this](const std::string& host) -> asio::awaitable<Result<std::string>> {
          if (auto session = online_session(host)) co_return *session;
          co_return unexpected(std::string("ssh.connect_failed_or_timeout"));
        }};
  }

  std::optional<std::string> online_session(const std::string& host) {
    std::lock_guard lock(mutex);
    auto it = online.find(host);
    if (it == online.end()) return std::nullopt;
    return it->second;
  }
};

// A coroutine's parameters live in its frame; a lambda's captures would not outlive the
// statement that spawned it.
template <class T>
asio::awaitable<void> store_result(asio::awaitable<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}

template <class T>
T run_to_end(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(io, store_result(std::move(task), &out), asio::detached);
  io.run();
  return std::move(*out);
}

inline void run_to_end(asio::awaitable<void> task) {
  asio::io_context io;
  asio::co_spawn(io, std::move(task), asio::detached);
  io.run();
}

inline TransferSpec upload_spec(std::string session, std::string local, std::string remote) {
  TransferSpec spec;
  spec.direction = TransferDirection::kUpload;
  spec.kind = TransferKind::kFile;
  spec.session_id = std::move(session);
  spec.local_path = std::move(local);
  spec.remote_path = std::move(remote);
  return spec;
}

}  // namespace ombrel::transfers::testing
