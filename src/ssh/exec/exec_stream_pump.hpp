#pragma once

// The task that owns one exec stream's channel. It emits what the command prints as
// "sshch://<id>/chunk" events (standard output and standard error decoded apart, one
// sequence over both), hands input to the channel and ends the stream once: on the
// channel's close or loss, or on a kill. Its one "sshch://<id>/exit" event follows every
// chunk of the stream.
//
// Input that waits for the server's window never holds the task up: the channel's messages
// and a kill are served meanwhile, so a command that does not read its input can still be
// killed, and ending the channel fails the input still waiting.

#include <cstddef>
#include <memory>
#include <string>

#include "base/app_handle.hpp"
#include "ssh/actor/owned_channel.hpp"
#include "ssh/exec/exec_stream_registry.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {

// Input not yet taken by the remote side beyond which a further write is refused (one
// larger write alone is still taken).
inline constexpr std::size_t kExecStreamMaxPendingInput = 16u << 20;

inline constexpr std::string_view kExecStreamNoExitStatus =
    "ssh channel closed before remote exit status (transport likely died)";
// Followed by the signal's name, as the server gives it ("KILL").
inline constexpr std::string_view kExecStreamSignalled = "terminated by signal ";

// Starts the pump on the application's runtime. The command's exec request has been
// answered; the stream is registered under `id` with `entry`, whose sender feeds `commands`.
void start_exec_stream_pump(AppHandle& app, std::string id, std::shared_ptr<SshSession> session,
                            std::shared_ptr<ExecStreamEntry> entry,
                            std::shared_ptr<ExecStreamQueue> commands, OwnedChannel channel);

// "sshch://<id>/chunk" with {seq, data, stream}; a refused name is ignored.
void emit_exec_stream_chunk(AppHandle& app, const std::string& id, std::uint64_t seq,
                            std::string text, const char* stream);

}  // namespace ombrel::ssh
