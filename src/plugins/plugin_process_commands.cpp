#include "plugins/plugin_process_commands.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include "base/os_error.hpp"
#include "base/piped_child.hpp"
#include "base/uuid.hpp"
#include "plugins/extension_threads.hpp"
#include "plugins/plugin_process_registry.hpp"
#include "terminal/utf8_stream_decoder.hpp"

namespace ombrel::plugins {
namespace {

// How often the waiter asks whether a program whose output has ended is gone as well.
constexpr int kExitPollMs = 50;

struct OutputStream {
  UniqueFd fd;
  const char* name;
};

void emit_chunk(AppHandle& app, const std::string& proc_id, std::atomic<std::uint64_t>& seq,
                std::string data, const char* stream) {
  // A read that ends mid-character decodes to nothing yet, and an empty result produces no event.
  if (data.empty()) return;
  Json chunk = Json::object();
  chunk["data"] = std::move(data);
  // fetch_add returns the earlier value, so numbers start at 1. Both streams share the counter,
  // which gives stdout and stderr chunks one common order.
  chunk["seq"] = seq.fetch_add(1) + 1;
  chunk["stream"] = stream;
  app.emit("proc://" + proc_id + "/chunk", chunk);
}

void read_plugin_process_output(AppHandle& app, const std::string& proc_id,
                                std::atomic<std::uint64_t>& seq, OutputStream stream) {
  terminal::Utf8StreamDecoder decoder;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(stream.fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // 0 marks the end of the stream, and any other error also ends reading; bytes the decoder
    // still holds are flushed below.
    if (got <= 0) break;
    emit_chunk(app, proc_id, seq, decoder.decode({buffer, static_cast<std::size_t>(got)}),
               stream.name);
  }
  emit_chunk(app, proc_id, seq, decoder.finish(), stream.name);
}

void wait_plugin_process(AppHandle& app, std::string proc_id,
                         std::shared_ptr<PluginProcess> process, OutputStream out,
                         OutputStream err) {
  // The Token counts this thread for shutdown waits over its whole body, including the final
  // emits.
  const ExtensionThreads::Token counted;
  std::atomic<std::uint64_t> seq{0};
  try {
    // The jthread joins when the try block ends, so both streams are fully read before the exit
    // wait begins. If the thread cannot be created, the lambda never runs, out is still unmoved,
    // and the catch can read it.
    std::jthread out_reader([&] { read_plugin_process_output(app, proc_id, seq, std::move(out)); });
    read_plugin_process_output(app, proc_id, seq, std::move(err));
  } catch (const std::system_error&) {
    // No second thread to be had: the streams are read one after the other.
    read_plugin_process_output(app, proc_id, seq, std::move(out));
    read_plugin_process_output(app, proc_id, seq, std::move(err));
  }
  const UniqueFd watch = process->exit_watch();
  std::optional<Json> report;
  // The end of output does not mean the program is gone. The loop polls every kExitPollMs, and the
  // pidfd wakes it early when one is available.
  while (!(report = process->exit_report())) {
    if (watch) {
      wait_for_exit(watch, kExitPollMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kExitPollMs));
    }
  }
  app.emit("proc://" + proc_id + "/exit", *report);
  // Removal happens after the exit event. When a kill has already removed the entry, nothing is
  // left to close.
  if (auto removed = plugin_process_registry().remove(proc_id)) removed->close_stdin();
}

}  // namespace

Result<std::string> process_spawn(AppHandle& app, std::string plugin_id, std::string command,
                                  std::vector<std::string> args, std::optional<std::string> cwd,
                                  std::optional<std::map<std::string, std::string>> env) {
  if (command.empty()) return unexpected(std::string("command 不能为空"));
  PipedChildRequest request{command, std::move(args), std::move(cwd),
                            env.value_or(std::map<std::string, std::string>{})};
  auto started = spawn_piped_child(request);
  if (!started) {
    return unexpected("启动进程失败（" + command + "）：" + os_error_text(started.error()));
  }
  std::string proc_id = "proc-" + uuid_v4();
  // The PluginProcess takes over the stdin descriptor released from the spawn result.
  auto process = std::make_shared<PluginProcess>(std::move(plugin_id), started->pid,
                                                 started->stdin_fd.release());
  // The entry is inserted before the waiter starts, so the waiter's final remove can find it.
  plugin_process_registry().insert(proc_id, process);
  try {
    std::thread(wait_plugin_process, std::ref(app), proc_id, process,
                OutputStream{std::move(started->stdout_fd), "stdout"},
                OutputStream{std::move(started->stderr_fd), "stderr"})
        .detach();
  } catch (const std::system_error& error) {
    // If no waiter thread can be started, the registered process goes to kill_plugin_process and
    // the spawn reports failure.
    kill_plugin_process(proc_id);
    return unexpected("启动进程失败（" + command + "）：" + error.what());
  }
  return proc_id;
}

Result<void> process_write(std::string proc_id, std::string data) {
  std::shared_ptr<PluginProcess> process = plugin_process_registry().find(proc_id);
  if (!process) return unexpected("进程不存在：" + proc_id);
  const std::string ended = "进程已退出：" + proc_id;
  if (process->has_ended()) return unexpected(ended);
  const std::optional<int> error = process->stdin_pipe().write_whole(data);
  // An empty result from write_whole is treated the same as EPIPE: the process is reported as
  // ended.
  if (!error || *error == EPIPE) return unexpected(ended);
  if (*error != 0)
    return unexpected("写入进程 stdin 失败（" + proc_id + "）：" + os_error_text(*error));
  return {};
}

Result<void> process_kill(std::string proc_id) {
  kill_plugin_process(proc_id);
  return {};
}

Result<void> process_kill_by_plugin(std::string plugin_id) {
  // Matches are collected in a first pass and killed in a second. An id whose process is already
  // gone by the time of find is skipped.
  std::vector<std::string> matching;
  for (const std::string& id : plugin_process_registry().ids()) {
    auto process = plugin_process_registry().find(id);
    if (process && process->plugin_id() == plugin_id) matching.push_back(id);
  }
  for (const std::string& id : matching) kill_plugin_process(id);
  return {};
}

}  // namespace ombrel::plugins
