#include "plugins/sidecar_reader.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/as_tuple.hpp"
#include "base/utf8.hpp"
#include "plugins/line_splitter.hpp"

namespace ombrel::plugins {
namespace {


// How much of a line that is not JSON goes into the diagnostic.
constexpr std::size_t kShownLineBytes = 4096;

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Reads `stream` to its end, a read error or the first line that is not UTF-8, handing each
// line to `on_line`.
asio::awaitable<void> read_lines(asio::posix::stream_descriptor& stream,
                                 const LineSplitter::LineHandler& on_line) {
  LineSplitter splitter;
  auto utf8_only = [&](std::string_view line, bool overlong) {
    return is_valid_utf8(line) && on_line(line, overlong);
  };
  std::array<char, 8192> buffer;
  for (;;) {
    auto [error, got] = co_await stream.async_read_some(asio::buffer(buffer), kAsTuple);
    if (error) break;
    if (!splitter.feed({buffer.data(), got}, utf8_only)) co_return;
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

// What the two stream readers share; the last one to finish ends the sidecar.
struct SidecarStreams {
  SidecarStreams(AppHandle& app, SidecarOutput output)
      : app(app),
        plugin_id(std::move(output.plugin_id)),
        prefix("[sidecar:" + plugin_id + "] "),
        child(std::move(output.child)),
        pending(std::move(output.pending)),
        exit_watch(child->exit_watch()),
        stdout_fd(std::move(output.stdout_fd)),
        stderr_fd(std::move(output.stderr_fd)) {}

  AppHandle& app;
  std::string plugin_id;
  std::string prefix;
  std::shared_ptr<ChildSlot> child;
  std::shared_ptr<PendingReplies> pending;
  UniqueFd exit_watch;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
  std::atomic<int> open_streams{2};
};

void route_reply(const SidecarStreams& streams, std::string_view raw, bool overlong) {
  const std::string_view line = trim_unicode_white_space(raw);
  if (line.empty() && !overlong) return;
  if (overlong) {
    print_line(streams.prefix + "忽略无法解析的应答行: longer than 16 MiB: " +
               std::string(line.substr(0, kShownLineBytes)) + "\n");
    return;
  }
  auto reply = parse_json_bounded(line);
  if (!reply) {
    print_line(streams.prefix + "忽略无法解析的应答行: " + reply.error() + ": " +
               std::string(line) + "\n");
    return;
  }
  const std::optional<std::uint64_t> id = reply_id(*reply);
  if (!id) {
    print_line("[sidecar] 应答缺少 id，忽略\n");
    return;
  }
  if (auto slot = streams.pending->take(*id)) slot->fulfil(std::move(*reply));
}

struct Reaped {
  bool taken = false;
  std::optional<siginfo_t> info;
};

Reaped take_and_reap(ChildSlot& slot) {
  std::optional<OwnedChild> child = slot.take();
  if (!child) return {};
  return {true, reap(*child)};
}

// Waits for the sidecar to end, reaps it unless a kill took it first, and reports a non-zero
// exit code.
asio::awaitable<void> finish(std::shared_ptr<SidecarStreams> streams) {
  Reaped reaped;
  if (streams->exit_watch) {
    // Waiting on the pidfd leaves the child in its slot, so a kill can still take it; once
    // it has ended, the reap is short.
    asio::posix::stream_descriptor watch(co_await asio::this_coro::executor,
                                         streams->exit_watch.release());
    co_await watch.async_wait(asio::posix::stream_descriptor::wait_read, kAsTuple);
    reaped = take_and_reap(*streams->child);
  } else {
    auto wait = [streams] { return take_and_reap(*streams->child); };
    reaped = co_await streams->app.runtime().run_blocking(std::move(wait));
  }
  const std::optional<siginfo_t>& info = reaped.info;
  if (!info || info->si_code != CLD_EXITED || info->si_status == 0) co_return;
  print_line(streams->prefix + "进程异常退出，退出码 " + std::to_string(info->si_status) + "\n");
  streams->app.emit("sidecar://" + streams->plugin_id + "/exit", info->si_status);
}

// Ends one of the two streams; the last one waits for the sidecar itself.
asio::awaitable<void> stream_ended(std::shared_ptr<SidecarStreams> streams) {
  if (--streams->open_streams != 0) co_return;
  auto finishing = finish(std::move(streams));
  co_await std::move(finishing);
}

// Reads one of the sidecar's streams to its end, then ends it. Named before they are
// awaited: g++ 12 destroys temporaries of a co_await expression twice.
asio::awaitable<void> read_stream(std::shared_ptr<SidecarStreams> streams, int fd,
                                  LineSplitter::LineHandler on_line) {
  asio::posix::stream_descriptor stream(co_await asio::this_coro::executor, fd);
  auto reading = read_lines(stream, on_line);
  co_await std::move(reading);
  stream.close();
  auto ending = stream_ended(std::move(streams));
  co_await std::move(ending);
}

}  // namespace

void start_sidecar_output(AppHandle& app, SidecarOutput output) {
  auto streams = std::make_shared<SidecarStreams>(app, std::move(output));
  SidecarStreams& shared = *streams;
  // The handlers hold plain references: each stream's coroutine keeps `streams` alive.
  auto route = [&shared](std::string_view line, bool overlong) {
    route_reply(shared, line, overlong);
    return true;
  };
  auto copy = [&shared](std::string_view line, bool) {
    print_line(shared.prefix + std::string(line) + "\n");
    return true;
  };
  app.runtime().spawn(read_stream(streams, shared.stdout_fd.release(), route));
  app.runtime().spawn(read_stream(std::move(streams), shared.stderr_fd.release(), copy));
}

}  // namespace ombrel::plugins
