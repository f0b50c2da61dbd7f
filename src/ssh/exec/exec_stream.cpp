#include "ssh/exec/exec_stream.hpp"

#include <memory>
#include <utility>

#include "base/uuid.hpp"
#include "ssh/actor/owned_channel.hpp"
#include "ssh/actor/reply_within.hpp"
#include "ssh/exec/exec_stream_pump.hpp"
#include "ssh/exec/exec_stream_registry.hpp"

namespace ombrel::ssh {
namespace {

AppError fallback(std::string text) { return AppError{ErrorCode::kErrorFallback, std::move(text)}; }

}  // namespace

Registry<ExecStreamEntry>& exec_stream_registry() {
  static auto* streams = new Registry<ExecStreamEntry>();  // pumps may end after exit
  return *streams;
}

asio::awaitable<Expected<std::string, AppError>> ssh_exec_stream(AppHandle& app,
                                                                 std::string session_id,
                                                                 std::string command) {
  auto session = lookup_ssh_session(session_id);
  if (!session) co_return unexpected(parse_app_error(session.error()));
  auto opened = co_await open_session_channel(*session);
  if (!opened)
    co_return unexpected(
        fallback("channel_open_session failed: " + format_app_error(opened.error())));
  // Dropping `owned` on a failure below closes the channel, then returns its permit.
  OwnedChannel owned = std::move(*opened);
  if (auto sent = co_await owned.channel().request_exec(std::move(command)); !sent) {
    if ((*session)->handle->transport_closed()) co_await on_transport_closed(*session);
    co_return unexpected(fallback("exec failed: " + sent.error()));
  }

  std::string id = "exec-" + uuid_v4();
  auto commands = std::make_shared<ExecStreamQueue>(kExecStreamCommandCapacity);
  auto entry = std::make_shared<ExecStreamEntry>(commands);
  exec_stream_registry().insert(id, entry);
  start_exec_stream_pump(app, id, std::move(*session), std::move(entry), std::move(commands),
                         std::move(owned));
  co_return id;
}

asio::awaitable<Result<void>> ssh_exec_stream_write(std::string stream_id, std::string data) {
  std::shared_ptr<ExecStreamEntry> entry = exec_stream_registry().find(stream_id);
  if (!entry) co_return unexpected("ssh exec stream not found: " + stream_id);
  std::shared_ptr<ExecStreamQueue> sender = entry->sender();
  if (!sender) co_return unexpected("ssh exec stream closed: " + stream_id);
  auto reply = std::make_shared<Completion<Result<void>>>(
      unexpected(std::string("ssh exec stream write reply dropped")));
  ExecStreamCommand command{ExecStreamCommand::Kind::kWrite, std::move(data), reply};
  auto queued = sender->push(std::move(command));
  if (!co_await std::move(queued))
    co_return unexpected(std::string("ssh exec stream closed: channel closed"));
  // Not inside the co_await: g++ 12 mishandles class prvalues passed to a coroutine there.
  auto answered =
      reply_within(std::move(reply), kExecStreamWriteLimit, "ssh exec stream write timed out");
  co_return co_await std::move(answered);
}

asio::awaitable<Result<void>> ssh_exec_stream_kill(std::string stream_id) {
  // Gone for every later write at once, whether or not the pump has seen the kill yet.
  std::shared_ptr<ExecStreamEntry> entry = exec_stream_registry().remove(stream_id);
  if (!entry) co_return Result<void>{};
  // Past the bound: a kill neither waits behind queued input nor gets lost. There is at
  // most one per stream, since only the call that removed the entry gets here.
  if (std::shared_ptr<ExecStreamQueue> sender = entry->sender()) {
    static_cast<void>(
        sender->push_now(ExecStreamCommand{ExecStreamCommand::Kind::kKill, {}, nullptr}));
  }
  co_return Result<void>{};
}

}  // namespace ombrel::ssh
