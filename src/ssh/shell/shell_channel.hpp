#pragma once

// SSH shell channels: a session channel with a pseudo-terminal running the user's shell
// (through the integration launcher), backing one SSH terminal pane. The channel belongs to
// its pump task (ssh/shell_channel_pump.hpp), which feeds the backlog, the recordings and
// the output pump; everything else reaches the channel through the record's command queue.
// The record stays registered, attachable, after its shell ended, until close_ssh_channel.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "ssh/actor/permit_pool.hpp"
#include "ssh/shell/shell_command_queue.hpp"
#include "ssh/ssh_session.hpp"
#include "terminal/output_backend.hpp"

namespace ombrel::ssh {

// Replies to writes and resizes are awaited this long.
inline constexpr std::chrono::seconds kShellReplyLimit{5};

class ShellChannel final : public terminal::OutputBackend {
 public:
  ShellChannel(std::string id, std::shared_ptr<SshSession> session,
               std::shared_ptr<ShellCommandQueue> commands);

  const std::string& id() const { return backlog().backend_id(); }
  const std::string& session_id() const { return session_->id; }
  const std::shared_ptr<SshSession>& session() const { return session_; }

  // The sending side of the command queue; null once the pump has ended.
  std::shared_ptr<ShellCommandQueue> command_sender() const;
  void drop_command_sender();

 private:
  const std::shared_ptr<SshSession> session_;
  mutable std::mutex command_mutex_;
  std::shared_ptr<ShellCommandQueue> commands_;  // guarded by command_mutex_
};

// Which environment variables the remote launcher reports and restores: a name list, or
// "blacklist" (everything but the names) with the values to restore.
struct ShellEnvironment {
  std::string mode;
  std::vector<std::string> names;
  std::map<std::string, std::string> restore;
};

struct ShellChannelOptions {
  std::string term;         // trimmed; blank: "xterm-256color"
  std::uint16_t cols = 80;  // at least 2
  std::uint16_t rows = 24;  // at least 2
  std::string command;      // the launcher; empty: the remote login shell's launcher
};

// Opens a shell channel on a registered session under a channel permit the caller already
// holds (a terminal pane must not queue behind a full session; it tries another one): the
// channel, the pseudo-terminal, the registered record and its pump, which sends the
// launcher and falls back to a plain shell when the server refuses it. On a session whose
// host forwards the agent, the local agent must be reachable ("Cannot connect to SSH agent:
// ..." otherwise) and the channel asks for agent forwarding and holds a lease on it while it
// runs. Replies the new channel id. It sets no time limit of its own: the caller bounds the
// whole open. Any failure gives the permit back once the channel, if opened, is closed.
// `environment` shapes the login shell's launcher when `options` name no command.
asio::awaitable<Result<std::string>> open_terminal_channel(AppHandle& app, std::string session_id,
                                                           Permit permit,
                                                           ShellChannelOptions options,
                                                           ShellEnvironment environment);

// The same, waiting for one of the session's channel permits first ("ssh transport closed"
// once the session is closed).
asio::awaitable<Result<std::string>> open_shell_channel(AppHandle& app, std::string session_id,
                                                        ShellChannelOptions options);

// Registers the channel under its id, also as a terminal output backend. open_shell_channel
// does this; benchmarks that build a channel around their own pump call it directly.
void register_shell_channel(std::shared_ptr<ShellChannel> channel);

// "ssh channel not found: <id>".
Result<std::shared_ptr<ShellChannel>> lookup_ssh_channel(std::string_view channel_id);

// Hands the bytes to the channel's pump and waits for its answer: "ssh channel closed:
// <id>" once the pump has ended, "ssh write timed out", "ssh write reply dropped",
// "ssh write failed: <error>".
asio::awaitable<Result<void>> write_ssh_channel(std::string channel_id, std::string bytes);
// The same for a window change, with "ssh resize ..." texts.
asio::awaitable<Result<void>> resize_ssh_channel(std::string channel_id, std::uint16_t cols,
                                                 std::uint16_t rows);

// Unregisters the channel, asks its pump to end and records exit code -1 at once (a code
// already recorded stays). Does not wait for the pump; an unknown id does nothing.
void close_ssh_channel(std::string_view channel_id);

// For the session's closing path: every shell channel of the session records -1 and its
// pump is asked to end. The records stay registered.
void end_session_shell_channels(const std::string& session_id);

}  // namespace ombrel::ssh
