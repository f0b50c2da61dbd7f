#include "commands/core_context.hpp"

#include "base/app_paths.hpp"
#include "commands/command_table.hpp"
#include "commands/test_commands.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::commands {

CoreContext::CoreContext(MainThread& main_thread, EventSink& events, CoreOptions options)
    : runtime_(std::make_unique<Runtime>(options.runtime)),
      app_(std::make_unique<AppHandle>(*runtime_, main_thread, events, resolve_app_directories())) {
  auto table = build_command_table();
  if (options.test_commands) {
    for (auto& entry : build_test_commands()) table.push_back(std::move(entry));
  }
  dispatcher_ = std::make_unique<Dispatcher>(*app_, std::move(table));
}

CoreContext::~CoreContext() { shutdown(); }

void CoreContext::shutdown() {
  ssh::shutdown_ssh_sessions();  // their threads answer through the runtime
  runtime_->shutdown();
}

}  // namespace ombrel::commands
