/*
 * Starts, calls and kills a plugin's sidecar, a program in the plugin's folder that receives one
 * JSON-RPC request per line on standard input. Spawning checks the relative path, resolves the
 * program inside the plugin's real folder, kills any earlier sidecar, starts the new one with
 * piped output and registers its handle. A call reserves an id and a reply slot for the entry,
 * writes the line, then waits until the slot is fulfilled, expired or closed. After the write is
 * attempted, the pending entry is taken out on every path. Spawn and kill run on the blocking
 * pool.
 */
#include "plugins/sidecar_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "app/system_utils/blocking.hpp"
#include "base/runtime.hpp"
#include "base/os_error.hpp"
#include "base/piped_child.hpp"
#include "plugins/plugin_store.hpp"
#include "plugins/reply_slot.hpp"
#include "plugins/sidecar_reader.hpp"
#include "plugins/sidecar_registry.hpp"

namespace ombrel::plugins {
namespace {

namespace fs = std::filesystem;

// A call without a timeout waits 10 s, and no call waits longer than 120 s.
constexpr std::uint64_t kDefaultTimeoutMs = 10'000;
constexpr std::uint64_t kMaxTimeoutMs = 120'000;

// Accepts only relative paths made of plain segments. Example: "bin/tool" passes; "bin//tool"
// fails on its empty segment, "./tool" on ".", and "bin/.x" as a hidden segment.
Result<void> check_bin_path(const std::string& bin_path) {
  if (bin_path.empty()) return unexpected(std::string("sidecar bin_path 不能为空"));
  if (bin_path.find('\\') != std::string::npos)
    return unexpected(std::string("sidecar bin_path 不能包含反斜杠"));
  if (bin_path.front() == '/') return unexpected(std::string("sidecar bin_path 不能是绝对路径"));
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bin_path.find('/', start);
    // When end is npos, end - start is huge, so substr takes the rest of the string as the last
    // segment.
    const std::string_view segment = std::string_view(bin_path).substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") {
      return unexpected(std::string("sidecar bin_path 只能包含普通路径段（不能是 . 或 ..）"));
    }
    if (segment.front() == '.')
      return unexpected(std::string("sidecar bin_path 不能包含隐藏路径段"));
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// The program as it will run: an executable regular file whose real path, links followed,
// is inside the plugin's own real folder.
Result<fs::path> checked_program(const fs::path& folder, const fs::path& program) {
  struct stat info {};
  // stat follows links, so the type and execute bits checked are those of the target.
  if (::stat(program.c_str(), &info) != 0) {
    return unexpected("sidecar 二进制不可用（" + program.string() + "）：" + os_error_text(errno));
  }
  if (!S_ISREG(info.st_mode)) return unexpected("sidecar 二进制不是普通文件：" + program.string());
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
    return unexpected("sidecar 二进制没有执行权限：" + program.string());
  }
  std::error_code error;
  const fs::path real_program = fs::canonical(program, error);
  if (error)
    return unexpected("sidecar 二进制不可用（" + program.string() + "）：" + error.message());
  const fs::path real_folder = fs::canonical(folder, error);
  // The real program must lie below the real folder and must not be the folder itself, because
  // path_is_within is also true for equal paths. A link that leads out of the folder fails here.
  if (error || !path_is_within(real_program, real_folder) || real_program == real_folder) {
    return unexpected("sidecar 二进制不在插件目录内：" + program.string());
  }
  return real_program;
}

// Example: id 7, method "ping" and params {} give
// {"id":7,"jsonrpc":"2.0","method":"ping","params":{}} followed by a newline, which ends the
// request. The method is dumped so that it comes out quoted and escaped.
std::string request_line(std::uint64_t id, const std::string& method, const Json& params) {
  // Members in ascending key order: id, jsonrpc, method, params.
  return "{\"id\":" + std::to_string(id) +
         ",\"jsonrpc\":\"2.0\",\"method\":" + Json(method).dump() + ",\"params\":" + params.dump() +
         "}\n";
}

Result<Json> reply_outcome(const Json& reply) {
  // When a reply holds both members, "error" takes precedence over "result".
  if (reply.contains("error")) {
    const Json& error = reply["error"];
    std::int64_t code = 0;
    std::string message = "unknown sidecar error";
    if (error.is_object()) {
      // A code that is not an integer, or an unsigned code above INT64_MAX, leaves code at 0
      // instead of wrapping on conversion.
      if (auto c = error.find("code");
          c != error.end() && c->is_number_integer() &&
          !(c->is_number_unsigned() && c->get<std::uint64_t>() > INT64_MAX)) {
        code = c->get<std::int64_t>();
      }
      if (auto m = error.find("message"); m != error.end() && m->is_string())
        message = m->get<std::string>();
    }
    return unexpected("sidecar 错误（" + std::to_string(code) + "）：" + message);
  }
  if (reply.contains("result")) return reply["result"];
  return unexpected(std::string("sidecar 应答缺少 result/error"));
}

// A call ready to be written: its request line and the slot its reply will come to.
struct PreparedCall {
  std::shared_ptr<SidecarHandle> handle;
  std::shared_ptr<ReplySlot> slot;
  std::string line;
  std::uint64_t id = 0;
};

Result<PreparedCall> prepare_call(const std::string& plugin_id, const std::string& method,
                                  const std::optional<std::string>& params_json,
                                  std::chrono::milliseconds limit,
                                  const asio::any_io_executor& executor) {
  if (method.empty()) return unexpected(std::string("sidecar 方法名不能为空"));
  PreparedCall call;
  std::optional<std::string> failure;
  // found is false only when no entry exists for plugin_id. An early return with failure set skips
  // creating and registering the slot.
  const bool found = sidecar_registry().with_locked(plugin_id, [&](SidecarHandle& entry) {
    if (!entry.stdin_pipe().is_open()) {
      failure = "sidecar 进程已退出（插件 " + plugin_id + "）";
      return;
    }
    // The id is taken before params are parsed, so a call refused for bad params still uses up an
    // id.
    call.id = entry.take_request_id();
    Json params = Json::object();
    if (params_json) {
      auto parsed = parse_json_bounded(*params_json);
      if (!parsed) {
        failure = "params 不是合法 JSON：" + parsed.error();
        return;
      }
      params = std::move(*parsed);
    }
    try {
      call.line = request_line(call.id, method, params);
    } catch (const std::exception& error) {
      failure = "序列化请求失败：" + std::string(error.what());
      return;
    }
    call.slot = std::make_shared<ReplySlot>();
    // The slot is registered before the request is written, so a reply that comes back at once
    // finds it; the deadline counts from this moment.
    entry.pending()->add(call.id, call.slot, PendingReplies::Clock::now() + limit, executor);
    // The call holds its own reference to the handle, so the handle stays alive through the write
    // and the wait even if the registry drops it.
    call.handle = entry.shared_from_this();
  });
  if (!found) return unexpected("sidecar 未启动（插件 " + plugin_id + "）");
  if (failure) return unexpected(*failure);
  return call;
}

// Writes the request without leaving the runtime when the pipe has room, which is nearly
// always; otherwise waits for room on the blocking pool, where a kill ends the wait.
asio::awaitable<std::optional<int>> write_request(std::shared_ptr<SidecarHandle> handle,
                                                  std::string line) {
  std::optional<int> written = handle->stdin_pipe().write_now(line);
  // Any answer other than EAGAIN, including nullopt for a closed end, is final.
  if (written == EAGAIN) {
    auto write = [handle, line = std::move(line)] { return handle->stdin_pipe().write_whole(line); };
    Runtime* runtime = Runtime::of(co_await asio::this_coro::executor);
    // Without a runtime the blocking write is never tried, and the call fails as not writable.
    if (runtime == nullptr) co_return EAGAIN;
    written = co_await runtime->run_blocking(std::move(write));
  }
  co_return written;
}

}  // namespace

Result<void> spawn_sidecar(AppHandle& app, const std::string& plugin_id,
                           const std::string& bin_path, const std::vector<std::string>& args) {
  if (auto checked = check_bin_path(bin_path); !checked) return checked;
  auto folder = plugin_dir(app, plugin_id);
  if (!folder) return unexpected(folder.error());
  const fs::path program_path = *folder / bin_path;
  auto program = checked_program(*folder, program_path);
  if (!program) return unexpected(program.error());

  // Any running sidecar of this plugin is killed only after all checks pass, so a refused request
  // leaves it running.
  kill_sidecar(plugin_id);
  PipedChildRequest request{program->string(), args, std::nullopt, {}};
  auto started = spawn_piped_child(request);
  if (!started) {
    return unexpected("启动 sidecar 失败（" + program_path.string() + "）：" +
                      os_error_text(started.error()));
  }
  // release hands ownership of the input descriptor to the handle.
  auto handle = std::make_shared<SidecarHandle>(started->pid, started->stdin_fd.release());
  // The output readers receive the handle's child and pending replies so that they can settle
  // calls; they start before the handle is registered.
  start_sidecar_output(app, {plugin_id, handle->child(), handle->pending(),
                             std::move(started->stdout_fd), std::move(started->stderr_fd)});
  // A replaced entry (two spawns racing) is dropped here, outside the registry lock.
  sidecar_registry().insert(plugin_id, std::move(handle));
  return {};
}

// The bodies are named before they are awaited: g++ 12 destroys temporaries of a co_await
// expression twice.
asio::awaitable<Result<void>> sidecar_spawn(AppHandle& app, std::string plugin_id,
                                            std::string bin_path, std::vector<std::string> args) {
  auto spawn = [&app, plugin_id = std::move(plugin_id), bin_path = std::move(bin_path),
                args = std::move(args)] { return spawn_sidecar(app, plugin_id, bin_path, args); };
  co_return co_await app::on_blocking_pool(std::move(spawn));
}

asio::awaitable<Result<Json>> sidecar_call(std::string plugin_id, std::string method,
                                           std::optional<std::string> params_json,
                                           std::optional<std::uint64_t> timeout_ms) {
  // Clamped to the range 1 to 120000 ms. Example: no value gives 10000, 0 gives 1, and 500000
  // gives 120000.
  const std::uint64_t limit =
      std::max<std::uint64_t>(std::min(timeout_ms.value_or(kDefaultTimeoutMs), kMaxTimeoutMs), 1);
  const std::chrono::milliseconds limit_ms(limit);
  auto prepared =
      prepare_call(plugin_id, method, params_json, limit_ms, co_await asio::this_coro::executor);
  if (!prepared) co_return unexpected(prepared.error());
  PreparedCall& call = *prepared;
  auto writing = write_request(call.handle, std::move(call.line));
  const std::optional<int> written = co_await std::move(writing);
  // nullopt means the end was closed, and it is reported as EPIPE.
  if (!written || *written != 0) {
    // No reply can come for a request that was never written, so its slot is removed at once.
    call.handle->pending()->take(call.id);
    co_return unexpected("sidecar 进程不可写（可能已退出）：" +
                         os_error_text(written ? *written : EPIPE));
  }
  Json reply;
  auto waiting = call.slot->wait(reply);
  const ReplyWait outcome = co_await std::move(waiting);
  // The pending entry is taken out whatever the outcome, so the finished call leaves nothing
  // behind.
  call.handle->pending()->take(call.id);
  switch (outcome) {
    case ReplyWait::kTimedOut:
      co_return unexpected("sidecar 调用超时（" + method + "，" + std::to_string(limit) + "ms）");
    case ReplyWait::kClosed:
      co_return unexpected(std::string("sidecar 进程已退出，调用被中断"));
    case ReplyWait::kReplied:
      break;
  }
  // kReplied reaches this point with reply filled in by wait; its error or result member decides
  // the answer.
  co_return reply_outcome(reply);
}

asio::awaitable<Result<void>> sidecar_kill(std::string plugin_id) {
  // kill_sidecar returns nothing, so the command always answers success.
  auto kill = [plugin_id = std::move(plugin_id)]() -> Result<void> {
    kill_sidecar(plugin_id);
    return {};
  };
  co_return co_await app::on_blocking_pool(std::move(kill));
}

}  // namespace ombrel::plugins
