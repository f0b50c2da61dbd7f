/*
 * Binds a session id into a RemoteRun that hands each command to the exec layer, and formats the
 * reports of failed commands and the tool errors. It also decides systemd or SysV from the probe's
 * text. detect_init_system takes the runner as a value, so probe_init_system and the service tools
 * share one probe path.
 */
#include "hosttools/remote_runner.hpp"

#include "hosttools/text_lines.hpp"

namespace ombrel::hosttools {
namespace {

constexpr std::uint64_t kInitProbeSecs = 10;

}  // namespace

asio::awaitable<ExecOutcome> run_remote_command(std::string session_id, std::string command,
                                                std::uint64_t limit_secs) {
  co_return co_await ssh::exec_on_session(std::move(session_id), std::move(command), limit_secs);
}

RemoteRun session_runner(std::string session_id) {
  // The id is moved into the closure and passed to each call, so one runner can run any number of
  // commands.
  return [session_id = std::move(session_id)](std::string command, std::uint64_t limit_secs) {
    return run_remote_command(session_id, std::move(command), limit_secs);
  };
}

std::string exit_report(const ssh::ExecOutput& output) {
  return "exit=" + std::to_string(output.exit_code) +
         " stderr=" + std::string(trimmed(output.stderr_text));
}

AppError tool_error(std::string_view text) { return parse_app_error(text); }

Json to_json(const ProbeInfo& info) {
  Json json = Json::object();
  json["backend"] = info.backend;
  json["probe"] = info.probe;
  return json;
}

ProbeInfo init_system_from(const ssh::ExecOutput& output) {
  // stdout and stderr are joined because the probe merges them with 2>&1. Only an exact "running"
  // or "degraded" picks systemd. "starting", or empty output when systemctl is absent and `||
  // true` runs, gives sysv.
  const std::string answer(trimmed(output.stdout_text + output.stderr_text));
  if (answer == "running" || answer == "degraded") {
    return ProbeInfo{"systemd", "systemctl is-system-running \u2192 running"};
  }
  return ProbeInfo{"sysv",
                   "systemctl absent or not running (" + answer + "); using service / /etc/init.d"};
}

asio::awaitable<Expected<ProbeInfo, AppError>> detect_init_system(const RemoteRun& run) {
  auto outcome = co_await run(std::string(kInitProbeCommand), kInitProbeSecs);
  // Only a transport failure fails the probe, since its exit code is never checked.
  if (!outcome) co_return unexpected(std::move(outcome.error()));
  co_return init_system_from(*outcome);
}

asio::awaitable<Expected<Json, AppError>> probe_init_system(std::string session_id) {
  auto info = co_await detect_init_system(session_runner(std::move(session_id)));
  if (!info) co_return unexpected(std::move(info.error()));
  co_return to_json(*info);
}

}  // namespace ombrel::hosttools
