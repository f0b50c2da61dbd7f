#pragma once

// One entry of the command table: its name, mode and arguments (as data, so the table can
// be checked against its contract) and the body that reads them and runs the handler.
//
// Handlers are plain functions in their subsystem's folder. Their parameters follow the
// descriptors in order: context arguments as references, JSON arguments by value. They
// return Expected<T, AppError> or Expected<T, std::string> (a failure text parsed by the
// error model); task handlers may also return asio::awaitable of either.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/arguments.hpp"
#include "commands/reply.hpp"

namespace ombrel::commands {

enum class Mode {
  kInline,            // runs on the delivering thread; replies before dispatch returns
  kTask,              // moved into a task on the runtime, which reads, runs and replies
  kInlineWithRunner,  // runs inline; the body itself starts a runner task before replying
};

struct CommandSpec {
  std::string_view name;
  Mode mode = Mode::kInline;
  std::vector<ArgSpec> args;  // context arguments first, then JSON ones, in reading order
};

// An inline body returns its reply, or nothing when it handed the call's reply channel to a
// completion that answers later (deferred_command) without holding the main thread.
using InlineBody = std::function<std::optional<Reply>(const CommandCall&, CallEnv&)>;
using TaskBody = std::function<asio::awaitable<Reply>(const CommandCall&, CallEnv&)>;

struct CommandEntry {
  CommandSpec spec;
  InlineBody run_inline;  // set for kInline and kInlineWithRunner
  TaskBody run_task;      // set for kTask
};

namespace entry_detail {

template <class T>
struct IsAwaitable : std::false_type {};
template <class T, class Executor>
struct IsAwaitable<asio::awaitable<T, Executor>> : std::true_type {};

// Reads every argument in order; the first failure ends the read and its text is returned.
template <class... Ds, std::size_t... I>
std::optional<std::string> read_arguments(
    const std::tuple<Ds...>& descriptors,
    std::tuple<std::optional<typename Ds::held_type>...>& held, const CommandCall& call,
    CallEnv& env, std::index_sequence<I...>) {
  std::optional<std::string> failure;
  [[maybe_unused]] auto read_one = [&](const auto& descriptor, auto& slot) {
    auto value = descriptor.read(call, env);
    if (!value) {
      failure = std::move(value).error();
      return false;
    }
    slot.emplace(std::move(*value));
    return true;
  };
  static_cast<void>((read_one(std::get<I>(descriptors), std::get<I>(held)) && ...));
  return failure;
}

template <class Fn, class... Ds, std::size_t... I, class... Extra>
decltype(auto) call_handler(Fn& handler, std::tuple<std::optional<typename Ds::held_type>...>& held,
                            std::index_sequence<I...>, Extra&&... extra) {
  return handler(Ds::pass(*std::get<I>(held))..., std::forward<Extra>(extra)...);
}

}  // namespace entry_detail

template <class Fn, class... Ds>
CommandEntry inline_command(std::string_view name, Fn handler, Ds... descriptors) {
  return CommandEntry{
      CommandSpec{name, Mode::kInline, {descriptors.spec()...}},
      [handler, descriptors = std::make_tuple(descriptors...)](const CommandCall& call,
                                                               CallEnv& env) mutable -> Reply {
        std::tuple<std::optional<typename Ds::held_type>...> held;
        const auto indices = std::index_sequence_for<Ds...>();
        if (auto failure = entry_detail::read_arguments(descriptors, held, call, env, indices)) {
          return plain_error_reply(*failure);
        }
        return to_reply(entry_detail::call_handler<Fn, Ds...>(handler, held, indices));
      },
      nullptr,
  };
}

// An inline command whose body answers later: it gets the arguments and then a completion,
// `void(Expected<T, E>)`, to call exactly once from any thread (a clipboard read that
// waits for another program, without a nested main loop).
template <class T, class E, class Fn, class... Ds>
CommandEntry deferred_command(std::string_view name, Fn handler, Ds... descriptors) {
  return CommandEntry{
      CommandSpec{name, Mode::kInline, {descriptors.spec()...}},
      [handler, descriptors = std::make_tuple(descriptors...)](
          const CommandCall& call, CallEnv& env) mutable -> std::optional<Reply> {
        std::tuple<std::optional<typename Ds::held_type>...> held;
        const auto indices = std::index_sequence_for<Ds...>();
        if (auto failure = entry_detail::read_arguments(descriptors, held, call, env, indices)) {
          return plain_error_reply(*failure);
        }
        std::function<void(Expected<T, E>)> done = [reply = call.reply](Expected<T, E> result) {
          reply.send(to_reply(std::move(result)));
        };
        entry_detail::call_handler<Fn, Ds...>(handler, held, indices, std::move(done));
        return std::nullopt;
      },
      nullptr,
  };
}

template <class Fn, class... Ds>
CommandEntry runner_command(std::string_view name, Fn handler, Ds... descriptors) {
  CommandEntry entry = inline_command(name, std::move(handler), std::move(descriptors)...);
  entry.spec.mode = Mode::kInlineWithRunner;
  return entry;
}

template <class Fn, class... Ds>
CommandEntry task_command(std::string_view name, Fn handler, Ds... descriptors) {
  return CommandEntry{
      CommandSpec{name, Mode::kTask, {descriptors.spec()...}},
      nullptr,
      [handler, descriptors = std::make_tuple(descriptors...)](
          const CommandCall& call, CallEnv& env) -> asio::awaitable<Reply> {
        // Copies, because the coroutine frame must not refer into the std::function.
        auto local_handler = handler;
        auto local_descriptors = descriptors;
        std::tuple<std::optional<typename Ds::held_type>...> held;
        const auto indices = std::index_sequence_for<Ds...>();
        if (auto failure =
                entry_detail::read_arguments(local_descriptors, held, call, env, indices)) {
          co_return plain_error_reply(*failure);
        }
        using Returned =
            decltype(entry_detail::call_handler<Fn, Ds...>(local_handler, held, indices));
        if constexpr (entry_detail::IsAwaitable<Returned>::value) {
          co_return to_reply(
              co_await entry_detail::call_handler<Fn, Ds...>(local_handler, held, indices));
        } else {
          co_return to_reply(entry_detail::call_handler<Fn, Ds...>(local_handler, held, indices));
        }
      },
  };
}

// A command whose subsystem is not built yet: its arguments are read by the rules, then it
// replies error.fallback "not implemented: <name>".
template <class... Ds>
CommandEntry pending_command(std::string_view name, Mode mode, Ds... descriptors) {
  auto body = [name](auto&&...) -> Expected<void, AppError> {
    return unexpected(AppError{ErrorCode::kErrorFallback, "not implemented: " + std::string(name)});
  };
  switch (mode) {
    case Mode::kTask:
      return task_command(name, body, descriptors...);
    case Mode::kInlineWithRunner:
      return runner_command(name, body, descriptors...);
    case Mode::kInline:
      break;
  }
  return inline_command(name, body, descriptors...);
}

}  // namespace ombrel::commands
