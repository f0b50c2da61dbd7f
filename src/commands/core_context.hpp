#pragma once

// The core as both entry points build it: the runtime, the application handle and the
// dispatcher with the command table. The desktop application and the headless driver each
// supply their own main thread and event sink.

#include <memory>

#include "base/app_handle.hpp"
#include "base/event_sink.hpp"
#include "base/main_thread.hpp"
#include "base/runtime.hpp"
#include "commands/dispatcher.hpp"

namespace ombrel::commands {

struct CoreOptions {
  RuntimeOptions runtime;
  bool test_commands = false;  // append the test-only commands after the table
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

  // Stops the runtime's threads; idempotent.
  void shutdown();

 private:
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<AppHandle> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace ombrel::commands
