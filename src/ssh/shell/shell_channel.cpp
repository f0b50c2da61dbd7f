/*
 * Keeps a process-wide registry of shell channel records, keyed by id, and routes every action on
 * a running channel through the record's command queue. open_terminal_channel opens the channel
 * under a permit, optionally asks for agent forwarding, and requests the pseudo-terminal. It then
 * builds the launcher, registers the record both here and as a terminal output backend, and hands
 * the channel to its pump. Writes and resizes become ShellCommands whose reply completion the pump
 * fills, and send_command bounds the wait. Closing removes the record from both registries before
 * ending it, while the session's path only ends records and leaves them registered.
 */
#include "ssh/shell/shell_channel.hpp"

#include <algorithm>

#include "base/registry.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "ssh/actor/owned_channel.hpp"
#include "ssh/actor/reply_within.hpp"
#include "ssh/agent/agent_client.hpp"
#include "ssh/shell/shell_channel_pump.hpp"
#include "terminal/output_backends.hpp"
#include "terminal/shell_launcher.hpp"

namespace ombrel::ssh {
namespace {

// Process-wide: pump tasks and the session's closing path reach channels by id only.
Registry<ShellChannel>& shell_channels() {
  // Heap-allocated and never freed, so calls made while statics are being destroyed still reach a
  // live registry.
  static Registry<ShellChannel>* channels = new Registry<ShellChannel>();
  return *channels;
}

// Per-command error texts for send_command: one for the reply limit running out, one for a reply
// that was never given.
struct ReplyTexts {
  const char* timed_out;
  const char* dropped;
};

// Queues the command and waits at most kShellReplyLimit for the pump's answer.
asio::awaitable<Result<void>> send_command(std::string channel_id, ShellCommand command,
                                           ReplyTexts texts) {
  // An unknown id fails here with "ssh channel not found: <id>"; a known record whose pump already
  // dropped its sender fails on the next check.
  auto record = lookup_ssh_channel(channel_id);
  if (!record) co_return unexpected(record.error());
  std::shared_ptr<ShellCommandQueue> sender = (*record)->command_sender();
  if (!sender) co_return unexpected("ssh channel closed: " + channel_id);
  const std::string closed = "ssh channel closed: channel closed";
  // The completion starts out holding the "dropped" text, so a command discarded unanswered, for
  // example when finish closes the queue, reads that error.
  auto reply = std::make_shared<Completion<Result<void>>>(unexpected(std::string(texts.dropped)));
  command.reply = reply;
  auto queued = sender->push(std::move(command));
  // False means the queue was closed before the command got in, so the pump will never answer it.
  if (!co_await std::move(queued)) co_return unexpected(closed);

  // With kShellReplyLimit at 5 seconds, a pump that has not answered by then yields
  // texts.timed_out.
  auto answered = reply_within(std::move(reply), kShellReplyLimit, texts.timed_out);
  co_return co_await std::move(answered);
}

}  // namespace

ShellChannel::ShellChannel(std::string id, std::shared_ptr<SshSession> session,
                           std::shared_ptr<ShellCommandQueue> commands)
    : OutputBackend(std::move(id)), session_(std::move(session)), commands_(std::move(commands)) {}

// Returns a copy taken under the lock, so the caller keeps a usable queue even if
// drop_command_sender runs right afterwards.
std::shared_ptr<ShellCommandQueue> ShellChannel::command_sender() const {
  std::lock_guard lock(command_mutex_);
  return commands_;
}

// After this, command_sender returns null and send_command fails with "ssh channel closed: <id>".
void ShellChannel::drop_command_sender() {
  std::lock_guard lock(command_mutex_);
  commands_.reset();
}

Result<std::shared_ptr<ShellChannel>> lookup_ssh_channel(std::string_view channel_id) {
  auto found = shell_channels().find(channel_id);
  if (!found) return unexpected("ssh channel not found: " + std::string(channel_id));
  return found;
}

asio::awaitable<Result<void>> write_ssh_channel(std::string channel_id, std::string bytes) {
  // The fields are kind, bytes, cols, rows and reply; a write leaves cols and rows at 0, and
  // send_command fills in the reply.
  ShellCommand command{ShellCommand::Kind::kWrite, std::move(bytes), 0, 0, nullptr};
  const ReplyTexts texts{"ssh write timed out", "ssh write reply dropped"};
  co_return co_await send_command(std::move(channel_id), std::move(command), texts);
}

asio::awaitable<Result<void>> resize_ssh_channel(std::string channel_id, std::uint16_t cols,
                                                 std::uint16_t rows) {
  ShellCommand command{ShellCommand::Kind::kResize, {}, cols, rows, nullptr};
  const ReplyTexts texts{"ssh resize timed out", "ssh resize reply dropped"};
  co_return co_await send_command(std::move(channel_id), std::move(command), texts);
}

namespace {

// Works whether or not the pump is still running: with no sender left, only the exit mark is made.
void end_channel(ShellChannel& channel) {
  if (auto sender = channel.command_sender()) request_shell_close(*sender);
  std::lock_guard lock(channel.backend_mutex());
  channel.backlog().mark_exited(-1);
}

}  // namespace

void close_ssh_channel(std::string_view channel_id) {
  // Removal comes first, so a second close of the same id returns here without touching the record
  // again.
  auto removed = shell_channels().remove(channel_id);
  if (!removed) return;
  terminal::output_backends().remove(channel_id);
  end_channel(*removed);
}

void end_session_shell_channels(const std::string& session_id) {
  // The records stay in both registries, so their backlogs remain readable after the session ends.
  for (const auto& channel : shell_channels().all()) {
    if (channel->session_id() == session_id) end_channel(*channel);
  }
}

void register_shell_channel(std::shared_ptr<ShellChannel> channel) {
  // The id is copied before the pointer is moved into the second registry.
  const std::string id = channel->id();
  terminal::output_backends().add(id, channel);
  shell_channels().insert(id, std::move(channel));
}

namespace {

// The login shell's launcher: with a name list when there is one, else with the blacklist
// and its restores, else plain.
std::string remote_launcher(const ShellEnvironment& environment, const std::string& token) {
  // For example, names {"PATH"} passes the mode, the names and the restores; mode "blacklist" with
  // no names passes an empty list plus the restores; any other mode with no names passes no mode
  // at all.
  if (!environment.names.empty()) {
    return terminal::build_remote_shell_command(environment.mode, environment.names,
                                                environment.restore, token);
  }
  if (environment.mode == "blacklist") {
    return terminal::build_remote_shell_command(environment.mode, {}, environment.restore, token);
  }
  return terminal::build_remote_shell_command(std::nullopt, {}, {}, token);
}

}  // namespace

asio::awaitable<Result<std::string>> open_terminal_channel(AppHandle& app, std::string session_id,
                                                           Permit permit,
                                                           ShellChannelOptions options,
                                                           ShellEnvironment environment) {
  auto session = lookup_ssh_session(session_id);
  if (!session) co_return unexpected(session.error());
  auto opened = co_await open_channel_with_permit(*session, std::move(permit));
  if (!opened) co_return unexpected(format_app_error(opened.error()));
  // Any return below drops `owned`, which closes the channel and gives its permit back.
  OwnedChannel owned = std::move(*opened);

  // Agent forwarding, when the host asks for it: only with a reachable local agent, and the
  // channel keeps agent forwarding live on its session for as long as it runs.
  AgentForwardLease agent_lease;
  // A set agent_watch marks a session whose host forwards the agent; otherwise no agent is
  // contacted and the lease stays empty.
  if ((*session)->agent_watch) {
    auto agent = co_await connect_ssh_agent();
    if (!agent) co_return unexpected(std::move(agent).error());
    // The connection only had to show that the agent is reachable and is released here.
    agent->reset();
    if (auto sent = co_await owned.channel().request_agent_forwarding(); !sent) {
      co_return unexpected("SSH agent forwarding request failed: " + sent.error());
    }
    // The lease is taken only after the request succeeded, so a failed request leaves none behind.
    agent_lease = take_agent_forward_lease((*session)->agent_watch);
  }

  // A term made only of white space becomes "xterm-256color"; cols or rows of 0 or 1 become 2,
  // while 80 by 24 passes unchanged.
  std::string term(trim_unicode_white_space(options.term));
  if (term.empty()) term = "xterm-256color";
  const auto cols = std::max<std::uint16_t>(options.cols, 2);
  const auto rows = std::max<std::uint16_t>(options.rows, 2);
  if (auto pty = co_await owned.channel().request_pty(std::move(term), cols, rows); !pty) {
    co_return unexpected("request_pty failed: " + pty.error());
  }

  std::string command = std::move(options.command);
  std::string environment_token;
  // Only the default launcher gets an environment token; a caller's command runs as given, and the
  // record's token stays empty.
  if (command.empty()) {
    environment_token = terminal::new_environment_token();
    command = remote_launcher(environment, environment_token);
  }
  const std::string id = uuid_v4();
  auto commands = make_shell_command_queue();
  auto record = std::make_shared<ShellChannel>(id, std::move(*session), commands);
  record->set_environment_token(std::move(environment_token));
  // Registered before the pump starts, so the id can be looked up as soon as any output or exit
  // event naming it is emitted.
  register_shell_channel(record);
  start_shell_channel_pump(app, std::move(record), std::move(owned), std::move(commands),
                           std::move(command), std::move(agent_lease));
  co_return id;
}

asio::awaitable<Result<std::string>> open_shell_channel(AppHandle& app, std::string session_id,
                                                        ShellChannelOptions options) {
  auto session = lookup_ssh_session(session_id);
  if (!session) co_return unexpected(session.error());
  // Waits until a permit is free; an empty result means the session's transport has closed.
  std::optional<Permit> permit = co_await (*session)->channel_permits->acquire();
  if (!permit) co_return unexpected(std::string("ssh transport closed"));
  // A named value: g++ 12 frees a braced temporary handed to a coroutine by value twice.
  ShellEnvironment login_shell_only;
  co_return co_await open_terminal_channel(app, std::move(session_id), std::move(*permit),
                                           std::move(options), std::move(login_shell_only));
}

}  // namespace ombrel::ssh
