#pragma once

// The task that owns one shell channel: it serves the record's commands, reads the channel
// only while the output pump can take another chunk (so a consumer that stops acknowledging
// stops the remote side through the SSH window), and ends the channel once: on the remote
// exit status, on the channel's close or loss, on a close request or when the session is
// closed. Its "sshch://<id>/exit" event always follows the channel's last chunk event.

#include <memory>
#include <string>

#include "base/app_handle.hpp"
#include "ssh/actor/owned_channel.hpp"
#include "ssh/agent/agent_forwarding.hpp"
#include "ssh/shell/shell_channel.hpp"

namespace ombrel::ssh {

// Input that the remote side has not taken yet is refused beyond this many bytes (one
// larger write alone is still taken).
inline constexpr std::size_t kShellMaxPendingInput = 4u << 20;

// Starts the pump on the application's runtime. The channel has its pseudo-terminal; the
// pump sends `launch_command` as the exec request and, when the server refuses it, asks for
// the plain login shell instead. It keeps `agent_lease` (when the channel forwards the agent)
// until the channel has ended.
void start_shell_channel_pump(AppHandle& app, std::shared_ptr<ShellChannel> record,
                              OwnedChannel channel, std::shared_ptr<ShellCommandQueue> commands,
                              std::string launch_command, AgentForwardLease agent_lease = {});

}  // namespace ombrel::ssh
