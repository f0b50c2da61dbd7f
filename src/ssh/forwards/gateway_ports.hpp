#pragma once

// Whether a host's sshd honours the bind host of a remote forward (GatewayPorts,
// AllowTcpForwarding), and the fix that sets "GatewayPorts clientspecified", validates the
// configuration (rolled back when sshd rejects it) and reloads the server. Everything is
// learnt through the remote scripts of gateway_scripts.hpp, run by an injected exec so that
// tests answer them with recorded output.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "ssh/remote_exec.hpp"

namespace ombrel::ssh {

// Runs one script with its limit in seconds.
using RemoteScriptExec = std::function<asio::awaitable<Expected<ExecOutput, AppError>>(
    std::string script, std::uint64_t limit_secs)>;

struct SshdForwardSettings {
  std::optional<std::string> gateway_ports;  // lower case
  std::optional<std::string> allow_tcp_forwarding;
  bool any() const { return gateway_ports || allow_tcp_forwarding; }
};

// Standard output as the scripts' readers see it: "\n" lines, a trailing "\r" dropped, each
// trimmed.
std::vector<std::string> script_output_lines(std::string_view output);
SshdForwardSettings parse_sshd_forward_settings(std::string_view output);

struct BindHostVerdict {
  bool supported = false;
  std::string message;
};
// Loopback binds follow AllowTcpForwarding, every other bind host GatewayPorts.
BindHostVerdict classify_bind_host(const SshdForwardSettings& settings, std::string_view bind_host);

// RemoteForwardProbe: sshdTSucceeded, sshdTError, gatewayPorts, allowTcpForwarding, bindHost
// (as received), bindHostSupported, limitationMessage, canAutoFix.
asio::awaitable<Expected<Json, AppError>> probe_remote_forward(RemoteScriptExec exec,
                                                               std::string bind_host);
// RemoteForwardFixResult: writtenTo, reloadedVia.
asio::awaitable<Expected<Json, AppError>> apply_remote_forward_config(RemoteScriptExec exec);

// The commands, on a registered session.
asio::awaitable<Expected<Json, AppError>> ssh_probe_remote_forward(std::string session_id,
                                                                   std::string bind_host);
asio::awaitable<Expected<Json, AppError>> ssh_apply_remote_forward_config(std::string session_id);

}  // namespace ombrel::ssh
