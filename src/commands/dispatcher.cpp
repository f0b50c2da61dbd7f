/*
 * Routes each incoming call. While shutting down, or when the caller is not admitted, it still
 * takes the call and answers with an error reply. Otherwise it scans the table for the first entry
 * whose name matches exactly and runs it, either as a coroutine spawned on the runtime or inline.
 * Refusals return true, so the bridge sends its not-found text only when no entry matched.
 */
#include "commands/dispatcher.hpp"

#include "base/app_error.hpp"

namespace ombrel::commands {
namespace {

// The call is moved into the coroutine, but the entry is a reference into table_, so the
// dispatcher's table must stay alive until the body's awaitable completes and the reply is sent.
asio::awaitable<void> run_task(CommandCall call, const CommandEntry& entry, CallEnv env) {
  Reply reply = co_await entry.run_task(call, env);
  call.reply.send(std::move(reply));
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(AppHandle& app, std::vector<CommandEntry> table)
    : app_(app), table_(std::move(table)) {}

bool Dispatcher::admitted(const CommandCall& call) {
  // Only a caller labelled "main" that shows its own interface is admitted; a call with no caller
  // is refused too.
  return call.caller && call.caller->label == "main" && call.caller->shows_own_interface;
}

bool Dispatcher::dispatch(CommandCall call) {
  if (!accepting_) {
    call.reply.send(error_reply(parse_app_error(kShuttingDown)));
    return true;
  }
  if (!admitted(call)) {
    call.reply.send(error_reply(parse_app_error(kWorkspaceAccessRequired)));
    return true;
  }
  // A linear scan in registration order: at most 175 length-and-bytes comparisons.
  for (const CommandEntry& entry : table_) {
    if (entry.spec.name != call.name) continue;
    CallEnv env{app_, states_};
    if (entry.run_task) {
      app_.runtime().spawn(run_task(std::move(call), entry, env));
    } else {
      // A run_inline body that returns no reply has kept the call's completion and sends the reply
      // later itself.
      if (auto reply = entry.run_inline(call, env)) call.reply.send(std::move(*reply));
    }
    return true;
  }
  return false;
}

}  // namespace ombrel::commands
