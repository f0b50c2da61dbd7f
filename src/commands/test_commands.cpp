/*
 * Builds the table of commands used only by the test suites: a task that waits on a steady timer
 * and replies with its own argument, an inline command that emits one event through the
 * application handle, and the proxy tunnel probe. Each entry names the request fields it reads and
 * their types.
 */
#include "commands/test_commands.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "commands/proxy_probe_command.hpp"

namespace ombrel::commands {
namespace {

// Replies with `ms` after waiting that long on the runtime.
asio::awaitable<Expected<std::uint64_t, AppError>> test_sleep(std::uint64_t ms) {
  // The timer runs on the executor of the coroutine that awaits it, so the wait does not block the
  // runtime's thread.
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
  co_await timer.async_wait(asio::use_awaitable);
  co_return ms;
}

// Emits one event; replies whether the name was accepted.
Expected<bool, AppError> test_emit(AppHandle& app, std::string name, Json payload) {
  return app.emit(name, payload);
}

}  // namespace

std::vector<CommandEntry> build_test_commands() {
  std::vector<CommandEntry> table;
  // test_sleep and test_proxy_tunnel are registered as tasks and test_emit as an inline command;
  // AppHandleArg supplies the handle, so test_emit reads only "name" and "payload" from the
  // request.
  table.push_back(task_command("test_sleep", test_sleep, Required<std::uint64_t>{"ms"}));
  table.push_back(inline_command("test_emit", test_emit, AppHandleArg{}, Required<std::string>{"name"},
                                 Required<Json>{"payload"}));
  table.push_back(task_command("test_proxy_tunnel", test_proxy_tunnel, Required<Json>{"proxy"},
                               Required<std::string>{"host"}, Required<std::uint16_t>{"port"}));
  return table;
}

}  // namespace ombrel::commands
