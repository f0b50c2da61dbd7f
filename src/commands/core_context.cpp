#include "commands/core_context.hpp"

#include <cstdio>
#include <mutex>
#include <vector>

#include "base/app_paths.hpp"
#include "commands/command_table.hpp"
#include "commands/test_commands.hpp"
#include "connections/connection_manager.hpp"
#include "plugins/stop_children.hpp"
#include "ssh/actor/actor_threads.hpp"
#include "ssh/ssh_session.hpp"
#include "terminal/pty_registry.hpp"
#include "terminal/recorder_registry.hpp"
#include "terminal/serial_session.hpp"

namespace ombrel::commands {

CoreContext::CoreContext(MainThread& main_thread, EventSink& events, CoreOptions options)
    : shutdown_options_(std::move(options.shutdown)),
      runtime_(std::make_unique<Runtime>(options.runtime)),
      app_(std::make_unique<AppHandle>(*runtime_, main_thread, events, resolve_app_directories())) {
  auto table = build_command_table();
  if (options.test_commands) {
    for (auto& entry : build_test_commands()) table.push_back(std::move(entry));
  }
  dispatcher_ = std::make_unique<Dispatcher>(*app_, std::move(table));
}

namespace {

// What a thread still running after its shut-down limit can reach (the runtime it posts
// its answers to, the application handle): kept until the process ends instead of being
// freed under that thread. Never freed, and reachable, so the leak checker passes it over.
struct KeptUntilExit {
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<AppHandle> app;
  std::unique_ptr<Runtime> runtime;
};

void keep_until_exit(KeptUntilExit kept) {
  static auto* const all_kept = new std::vector<KeptUntilExit>();
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  all_kept->push_back(std::move(kept));
}

}  // namespace

CoreContext::~CoreContext() {
  shutdown();
  if (stragglers_) {
    keep_until_exit({std::move(dispatcher_), std::move(app_), std::move(runtime_)});
  }
}

void CoreContext::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  const auto stage = [&](std::string_view name) {
    if (shutdown_options_.on_stage) shutdown_options_.on_stage(name);
  };
  stage("commands");
  dispatcher_->stop_accepting();
  // First, so that each file is flushed and closed whole; what the kills below bring out
  // is not part of it.
  stage("recorders");
  terminal::recorder_registry().stop_all();
  stage("terminals");
  if (!terminal::pty_sessions().kill_all(shutdown_options_.terminals_limit)) {
    stragglers_ = true;
    std::fprintf(stderr, "ombrel: %zu terminal reader(s) still running at exit\n",
                 terminal::pty_sessions().running_readers());
  }
  if (!terminal::serial_sessions().stop_all(shutdown_options_.terminals_limit)) {
    stragglers_ = true;
    std::fprintf(stderr, "ombrel: serial reader(s) still running at exit\n");
  }
  stage("extensions");
  plugins::stop_extension_children();
  // Before the sessions: a supervisor still running would connect again what the next
  // stage ends.
  stage("connections");
  connections::connection_manager().stop_supervisors();
  if (!connections::connection_manager().wait_supervisors(shutdown_options_.connections_limit)) {
    stragglers_ = true;
    std::fprintf(stderr, "ombrel: %zu connection supervisor(s) still running at exit\n",
                 connections::connection_manager().running_supervisors());
  }
  // Session threads and terminal pumps answer through the runtime, so it stops last.
  stage("ssh");
  if (!ssh::shutdown_ssh_sessions(shutdown_options_.ssh_limit)) stragglers_ = true;
  // Sessions that were already closing are in none of the registries: their threads end
  // on their own once their disconnect went out.
  if (!ssh::wait_session_threads_ended(shutdown_options_.ssh_limit)) stragglers_ = true;
  stage("runtime");
  runtime_->shutdown();
}

}  // namespace ombrel::commands
