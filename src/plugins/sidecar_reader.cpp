#include "plugins/sidecar_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include <unistd.h>

#include "base/utf8.hpp"
#include "plugins/extension_threads.hpp"
#include "plugins/line_splitter.hpp"

namespace ombrel::plugins {
namespace {

// How much of a line that is not JSON goes into the diagnostic.
constexpr std::size_t kShownLineBytes = 4096;

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Reads `fd` to its end, a read error or the first line that is not UTF-8, handing each
// line to `on_line`.
void read_lines(int fd, const LineSplitter::LineHandler& on_line) {
  LineSplitter splitter;
  auto utf8_only = [&](std::string_view line, bool overlong) {
    return is_valid_utf8(line) && on_line(line, overlong);
  };
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!splitter.feed({buffer, static_cast<std::size_t>(got)}, utf8_only)) return;
  }
  splitter.finish(utf8_only);
}

std::optional<std::uint64_t> reply_id(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto id = reply.find("id");
  if (id == reply.end()) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) return id->get<std::uint64_t>();
  return std::nullopt;
}

void route_reply(const SidecarOutput& output, std::string_view raw, bool overlong) {
  const std::string_view line = trim_unicode_white_space(raw);
  if (line.empty() && !overlong) return;
  const std::string prefix = "[sidecar:" + output.plugin_id + "] ";
  if (overlong) {
    print_line(prefix + "忽略无法解析的应答行: longer than 16 MiB: " +
               std::string(line.substr(0, kShownLineBytes)) + "\n");
    return;
  }
  auto reply = parse_json_bounded(line);
  if (!reply) {
    print_line(prefix + "忽略无法解析的应答行: " + reply.error() + ": " + std::string(line) + "\n");
    return;
  }
  const std::optional<std::uint64_t> id = reply_id(*reply);
  if (!id) {
    print_line("[sidecar] 应答缺少 id，忽略\n");
    return;
  }
  if (auto slot = output.pending->take(*id)) slot->fulfil(std::move(*reply));
}

}  // namespace

void read_sidecar_output(AppHandle& app, SidecarOutput output) {
  const ExtensionThreads::Token counted;
  const UniqueFd exit_watch = output.child->exit_watch();
  read_lines(output.stdout_fd.get(), [&](std::string_view line, bool overlong) {
    route_reply(output, line, overlong);
    return true;
  });
  output.stdout_fd.reset();
  const std::string prefix = "[sidecar:" + output.plugin_id + "] ";
  read_lines(output.stderr_fd.get(), [&](std::string_view line, bool) {
    print_line(prefix + std::string(line) + "\n");
    return true;
  });
  output.stderr_fd.reset();

  // Waiting on the pidfd leaves the child in its slot, so a kill can still take it.
  if (exit_watch) wait_for_exit(exit_watch, -1);
  std::optional<OwnedChild> child = output.child->take();
  if (!child) return;
  const std::optional<siginfo_t> info = reap(*child);
  if (!info || info->si_code != CLD_EXITED || info->si_status == 0) return;
  print_line(prefix + "进程异常退出，退出码 " + std::to_string(info->si_status) + "\n");
  app.emit("sidecar://" + output.plugin_id + "/exit", info->si_status);
}

}  // namespace ombrel::plugins
