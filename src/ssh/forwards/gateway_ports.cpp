/*
 * Decides whether a host's sshd will honour a remote forward's bind host, and applies the
 * GatewayPorts fix, by running the fixed scripts of gateway_scripts through a RemoteScriptExec and
 * reading their standard output. Every reader goes through script_output_lines, so markers such as
 * "__priv=root", "PLAN=", "__rc=0" and "VIA=" are matched against trimmed lines. The probe parses
 * the sshd settings, classifies the bind host and checks privilege. The fix runs privilege, plan,
 * edit, validation and reload strictly in that order and stops at the first exec error. The ssh_
 * entry points bind the exec to a registered session.
 */
#include "ssh/forwards/gateway_ports.hpp"

#include <algorithm>

#include "base/text_lines.hpp"
#include "base/utf8.hpp"
#include "ssh/forwards/gateway_scripts.hpp"

namespace ombrel::ssh {
namespace {

using gateway_scripts::Privilege;

// Per-script limits in seconds, one for each step of the probe and the fix, handed to exec with
// its script.
constexpr std::uint64_t kProbeSecs = 15;
constexpr std::uint64_t kPrivilegeSecs = 5;
constexpr std::uint64_t kPlanSecs = 5;
constexpr std::uint64_t kDropInSecs = 10;
constexpr std::uint64_t kInlineSecs = 15;
constexpr std::uint64_t kValidationSecs = 15;
constexpr std::uint64_t kRollbackSecs = 5;
constexpr std::uint64_t kReloadSecs = 15;
// The longest sshd error text the probe reports, counted in code points by first_chars rather than
// in bytes.
constexpr std::size_t kErrorChars = 400;

constexpr std::string_view kHonoured = "Server will honour the requested bind host.";

// Only ASCII letters are lowered; every other byte passes through unchanged, so UTF-8 sequences
// stay intact.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_white_space(text)); }

// The whole trimmed line must equal `wanted`, so "__priv=rootx" or a line that merely contains the
// marker does not count.
bool has_line(const ExecOutput& output, std::string_view wanted) {
  const auto lines = script_output_lines(output.stdout_text);
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// The rest of the first line that starts with `key`.
std::optional<std::string> value_after(const ExecOutput& output, std::string_view key) {
  for (const std::string& line : script_output_lines(output.stdout_text)) {
    // The key stays case sensitive here, unlike the settings parser: "VIA=systemctl" gives
    // "systemctl", while "via=hup" is not matched.
    if (line.starts_with(key)) return line.substr(key.size());
  }
  return std::nullopt;
}

bool is_loopback_bind(std::string_view bind_host) {
  const std::string host = ascii_lower(trim_unicode_white_space(bind_host));
  // A blank bind host counts as loopback, and the match runs after trimming and lowering, so "
  // LocalHost " is loopback too.
  return host.empty() || host == "127.0.0.1" || host == "127.0.0.0" || host == "localhost" ||
         host == "::1" || host == "::";
}

// The first `limit` characters (code points) of `text`.
std::string first_chars(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are not counted. For limit 2 and
    // "aéb" (61 C3 A9 62), 'a' and C3 are counted, A9 is skipped, and at 62 the count already
    // equals 2, so the result is "aé" (three bytes).
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls just before the lead byte of the first code point past the limit, so a
    // sequence is never split.
    if (count++ == limit) return text.substr(0, i);
  }
  return text;
}

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::vector<std::string> script_output_lines(std::string_view output) {
  std::vector<std::string> lines;
  for (std::string_view line : split_lines(output)) lines.push_back(trimmed(line));
  return lines;
}

// The whole line is lowered before it is split, so keys match in any case and stored values are
// lower case: "GatewayPorts ClientSpecified" stores "clientspecified". A later line for the same
// key overwrites an earlier one.
SshdForwardSettings parse_sshd_forward_settings(std::string_view output) {
  SshdForwardSettings settings;
  for (const std::string& line : script_output_lines(output)) {
    const std::string lower = ascii_lower(line);
    std::optional<std::string>* slot = nullptr;
    if (lower.starts_with("gatewayports")) {
      slot = &settings.gateway_ports;
    } else if (lower.starts_with("allowtcpforwarding")) {
      slot = &settings.allow_tcp_forwarding;
    } else {
      continue;
    }
    // The second white-space separated word.
    const std::size_t first_end = lower.find_first_of(" \t\v\f");
    // A key with no value after it, such as a bare "gatewayports", leaves the setting unset.
    if (first_end == std::string::npos) continue;
    const std::size_t start = lower.find_first_not_of(" \t\v\f", first_end);
    if (start == std::string::npos) continue;
    const std::size_t end = lower.find_first_of(" \t\v\f", start);
    *slot = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return settings;
}

BindHostVerdict classify_bind_host(const SshdForwardSettings& settings,
                                   std::string_view bind_host) {
  // Loopback binds depend only on AllowTcpForwarding. An absent value, "yes" or "all" is
  // supported, and any other value, such as "no" or "local", gets the rejection message.
  if (is_loopback_bind(bind_host)) {
    const auto& allow = settings.allow_tcp_forwarding;
    if (!allow || *allow == "yes" || *allow == "all") return {true, std::string(kHonoured)};
    return {false, "Server has AllowTcpForwarding=" + *allow +
                       "; remote binds to loopback will be rejected."};
  }
  const auto& gateway = settings.gateway_ports;
  if (gateway && (*gateway == "yes" || *gateway == "clientspecified")) {
    return {true, std::string(kHonoured)};
  }
  return {false, "Server GatewayPorts=" + gateway.value_or("no") + "; remote binds to " +
                     std::string(bind_host) + " will silently fall back to 127.0.0.1."};
}

asio::awaitable<Expected<Json, AppError>> probe_remote_forward(RemoteScriptExec exec,
                                                               std::string bind_host) {
  auto probe = co_await exec(gateway_scripts::server_settings_probe(), kProbeSecs);
  if (!probe) co_return unexpected(std::move(probe).error());
  const SshdForwardSettings settings = parse_sshd_forward_settings(probe->stdout_text);
  const BindHostVerdict verdict = classify_bind_host(settings, bind_host);
  // The privilege probe runs even when the verdict already says the bind host is supported,
  // because canAutoFix is always part of the result.
  auto privilege = co_await exec(gateway_scripts::privilege_probe(), kPrivilegeSecs);
  if (!privilege) co_return unexpected(std::move(privilege).error());

  std::optional<std::string> sshd_error;
  const std::string error_text = trimmed(probe->stderr_text);
  // An sshd error is reported only when the probe failed, printed nothing, and left some stderr.
  // Output on stdout means the settings were readable, whatever the exit code.
  if (probe->exit_code != 0 && trimmed(probe->stdout_text).empty() && !error_text.empty()) {
    sshd_error = first_chars(error_text, kErrorChars);
  }
  Json out = Json::object();
  // True when at least one of the two settings was found in the output.
  out["sshdTSucceeded"] = settings.any();
  out["sshdTError"] = optional_text(sshd_error);
  out["gatewayPorts"] = optional_text(settings.gateway_ports);
  out["allowTcpForwarding"] = optional_text(settings.allow_tcp_forwarding);
  out["bindHost"] = bind_host;
  out["bindHostSupported"] = verdict.supported;
  out["limitationMessage"] = verdict.message;
  // The same two markers are accepted as the privilege check in apply_remote_forward_config.
  out["canAutoFix"] = has_line(*privilege, "__priv=root") || has_line(*privilege, "__priv=sudo");
  co_return out;
}

asio::awaitable<Expected<Json, AppError>> apply_remote_forward_config(RemoteScriptExec exec) {
  auto probed = co_await exec(gateway_scripts::privilege_probe(), kPrivilegeSecs);
  if (!probed) co_return unexpected(std::move(probed).error());
  // Root is checked first, so a root user is never given the "sudo -n" prefix even if sudo would
  // also work.
  Privilege privilege = Privilege::kRoot;
  if (!has_line(*probed, "__priv=root")) {
    if (!has_line(*probed, "__priv=sudo")) {
      co_return unexpected(parse_app_error(
          "Remote user is not root and does not have passwordless sudo; cannot auto-fix "
          "GatewayPorts."));
    }
    privilege = Privilege::kSudo;
  }
  auto plan = co_await exec(gateway_scripts::plan_probe(), kPlanSecs);
  if (!plan) co_return unexpected(std::move(plan).error());
  // A missing or unrecognised PLAN= line falls back to editing the main file inline.
  const bool drop_in = value_after(*plan, "PLAN=").value_or("inline") == "dropin";

  std::string edit_script =
      drop_in ? gateway_scripts::drop_in_write(privilege) : gateway_scripts::inline_edit(privilege);
  auto edit = co_await exec(std::move(edit_script), drop_in ? kDropInSecs : kInlineSecs);
  if (!edit) co_return unexpected(std::move(edit).error());
  // Both edit scripts print "OK" only at their end, so its absence means they stopped early.
  // Stderr is included in the error to show why.
  if (edit->stdout_text.find("OK") == std::string::npos) {
    const std::string file(drop_in ? gateway_scripts::kDropInFile : gateway_scripts::kMainFile);
    co_return unexpected(parse_app_error((drop_in ? "failed to write " : "failed to edit ") + file +
                                         ": " + trimmed(edit->stderr_text)));
  }
  const std::string written_to(drop_in ? gateway_scripts::kDropInFile : gateway_scripts::kMainFile);

  auto validated = co_await exec(gateway_scripts::validation(privilege), kValidationSecs);
  if (!validated) co_return unexpected(std::move(validated).error());
  // Unless the validator's exit status was 0, the change is undone before reporting. The
  // rollback's own outcome is discarded, so the error always describes the validation failure.
  if (!has_line(*validated, "__rc=0")) {
    std::string rollback = drop_in ? gateway_scripts::drop_in_removal(privilege)
                                   : gateway_scripts::inline_rollback(privilege);
    static_cast<void>(co_await exec(std::move(rollback), kRollbackSecs));
    co_return unexpected(
        parse_app_error("remote sshd rejected the new config; rolled back. validator output: " +
                        trimmed(validated->stdout_text)));
  }
  // The reload runs only after the new config has been validated.
  auto reloaded = co_await exec(gateway_scripts::reload(privilege), kReloadSecs);
  if (!reloaded) co_return unexpected(std::move(reloaded).error());
  Json out = Json::object();
  out["writtenTo"] = written_to;
  // The VIA= line names the method that worked: "systemctl", "hup", or "none" when nothing
  // reloaded or no line came back.
  out["reloadedVia"] = value_after(*reloaded, "VIA=").value_or("none");
  co_return out;
}

namespace {

// The lambda holds its own shared_ptr, so the session stays alive for as long as the exec is used,
// across every script of a probe or fix.
RemoteScriptExec session_exec(std::shared_ptr<SshSession> session) {
  return [session](std::string script,
                   std::uint64_t limit_secs) -> asio::awaitable<Expected<ExecOutput, AppError>> {
    ExecOptions options;
    options.timeout_secs = limit_secs;
    co_return co_await exec_collect_output(session, std::move(script), std::move(options));
  };
}

}  // namespace

asio::awaitable<Expected<Json, AppError>> ssh_probe_remote_forward(std::string session_id,
                                                                   std::string bind_host) {
  auto session = lookup_ssh_session(session_id);
  // An unknown session id becomes an error before any script runs.
  if (!session) co_return unexpected(parse_app_error(session.error()));
  co_return co_await probe_remote_forward(session_exec(std::move(*session)), std::move(bind_host));
}

asio::awaitable<Expected<Json, AppError>> ssh_apply_remote_forward_config(std::string session_id) {
  auto session = lookup_ssh_session(session_id);
  if (!session) co_return unexpected(parse_app_error(session.error()));
  co_return co_await apply_remote_forward_config(session_exec(std::move(*session)));
}

}  // namespace ombrel::ssh
