#pragma once

// The core as both entry points build it: the runtime, the application handle and the
// dispatcher with the command table, and the one ordered shut-down that ends everything the
// commands started. The desktop application and the headless driver each supply their own
// main thread and event sink.
//
// The subsystems' registries the shut-down empties (PTY sessions and recordings in
// terminal, SSH sessions in ssh, sidecars and plugin processes in plugins) are process-wide
// and owned by their subsystems: the commands reach them by id, and their reader threads
// may outlive a shut-down limit.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "base/app_handle.hpp"
#include "base/event_sink.hpp"
#include "base/main_thread.hpp"
#include "base/runtime.hpp"
#include "commands/dispatcher.hpp"

namespace ombrel::commands {

struct ShutdownOptions {
  // How long the terminals' readers may take to end once their processes were killed.
  std::chrono::milliseconds terminals_limit = std::chrono::seconds(3);
  // How long the connection supervisors may take to end their attempts.
  std::chrono::milliseconds connections_limit = std::chrono::seconds(3);
  // One limit for all SSH sessions together.
  std::chrono::milliseconds ssh_limit = std::chrono::seconds(5);
  // Told each stage's name as the stage starts: "commands", "recorders", "terminals",
  // "extensions", "connections", "ssh", "runtime".
  std::function<void(std::string_view stage)> on_stage = nullptr;
};

struct CoreOptions {
  RuntimeOptions runtime;
  bool test_commands = false;  // append the test-only commands after the table
  ShutdownOptions shutdown;
};

class CoreContext {
 public:
  CoreContext(MainThread& main_thread, EventSink& events, CoreOptions options = {});
  ~CoreContext();
  CoreContext(const CoreContext&) = delete;
  CoreContext& operator=(const CoreContext&) = delete;

  Runtime& runtime() { return *runtime_; }
  AppHandle& app() { return *app_; }
  Dispatcher& dispatcher() { return *dispatcher_; }

  // Ends everything the core runs, in this order: calls are refused from then on, the
  // recordings stop (their files flushed), every terminal's processes are killed and its
  // reader waited for, the plugins' sidecars and processes are stopped, the connection
  // supervisors end (no new session from then on), every SSH session
  // ends (all at once), and the runtime stops. Called on the main thread, once its loop has
  // ended; idempotent. When a stage's limit ran out with something still running, the
  // runtime, the application handle and the dispatcher outlive this context.
  void shutdown();

 private:
  ShutdownOptions shutdown_options_;
  bool shut_down_ = false;
  // Some thread was still running when its stage's limit ran out: what it may reach is not
  // freed with this context.
  bool stragglers_ = false;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<AppHandle> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace ombrel::commands
