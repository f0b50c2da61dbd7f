#pragma once

// The application handle that commands and background tasks receive: the way to the
// runtime, the main thread, event emission and the application's directories.

#include <string_view>

#include "base/app_paths.hpp"
#include "base/event_sink.hpp"
#include "base/json.hpp"
#include "base/main_thread.hpp"
#include "base/runtime.hpp"

namespace ombrel {

class AppHandle {
 public:
  AppHandle(Runtime& runtime, MainThread& main_thread, EventSink& events, AppDirectories dirs)
      : runtime_(runtime), main_thread_(main_thread), events_(events), dirs_(std::move(dirs)) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  Runtime& runtime() { return runtime_; }
  MainThread& main_thread() { return main_thread_; }
  EventSink& events() { return events_; }

  // Emits under the event-name rule; false when the name was refused.
  bool emit(std::string_view name, const Json& payload) { return emit_event(events_, name, payload); }

  // The resolved directories; they are not created here.
  const Result<std::filesystem::path>& app_data_dir() const { return dirs_.data_dir; }
  const Result<std::filesystem::path>& app_log_dir() const { return dirs_.log_dir; }

 private:
  Runtime& runtime_;
  MainThread& main_thread_;
  EventSink& events_;
  AppDirectories dirs_;
};

}  // namespace ombrel
