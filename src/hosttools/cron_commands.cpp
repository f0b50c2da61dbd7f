/*
 * Runs cron work on a remote host through a RemoteRun callback. Listing executes the shared
 * listing script and parses its output into JSON. Saving first checks that crontab exists, then
 * pipes the new content through base64 decoding into `crontab -`. The _with variants take the
 * runner directly, and the session variants build it with session_runner. Each remote step has its
 * own limit in seconds. A nonzero exit becomes a tool error whose text starts with the step's cron
 * code.
 */
#include "hosttools/cron_commands.hpp"

#include "base/base64.hpp"
#include "hosttools/cron_listing.hpp"

namespace ombrel::hosttools {
namespace {

constexpr std::uint64_t kCronListSecs = 20;
constexpr std::uint64_t kProbeSecs = 10;
constexpr std::uint64_t kSaveSecs = 15;
constexpr std::string_view kCrontabProbe = "command -v crontab >/dev/null 2>&1";

}  // namespace

std::string crontab_install_command(std::string content) {
  // Ensures the text ends in a line feed; empty content stays empty, so the decoded input is empty
  // too.
  if (!content.empty() && !content.ends_with('\n')) content += '\n';
  // Base64 holds only letters, digits, "+", "/" and "=": safe inside the single quotes.
  return "printf '%s' '" + base64_encode(content) + "' | base64 -d | crontab -";
}

asio::awaitable<Expected<Json, AppError>> list_cron_jobs_with(const RemoteRun& run) {
  // A run error passes through unchanged; only a completed run with exit 0 reaches the parser.
  auto outcome = co_await run(std::string(kCronListScript), kCronListSecs);
  if (!outcome) co_return unexpected(std::move(outcome.error()));
  if (outcome->exit_code != 0) {
    co_return unexpected(tool_error("cron.list_failed: " + exit_report(*outcome)));
  }
  co_return to_json(parse_cron_listing(outcome->stdout_text));
}

asio::awaitable<Expected<void, AppError>> save_user_crontab_with(const RemoteRun& run,
                                                                 std::string content) {
  // The probe runs first, so a missing crontab is reported as cron.unavailable with its exit code
  // rather than as a failed save.
  auto probe = co_await run(std::string(kCrontabProbe), kProbeSecs);
  if (!probe) co_return unexpected(std::move(probe.error()));
  if (probe->exit_code != 0) {
    co_return unexpected(tool_error("cron.unavailable: crontab not found on remote (exit=" +
                                    std::to_string(probe->exit_code) + ")"));
  }
  // content is moved into the command line, which holds it only in Base64 form.
  auto saved = co_await run(crontab_install_command(std::move(content)), kSaveSecs);
  if (!saved) co_return unexpected(std::move(saved.error()));
  if (saved->exit_code != 0) {
    co_return unexpected(tool_error("cron.save_failed: " + exit_report(*saved)));
  }
  co_return Expected<void, AppError>{};
}

asio::awaitable<Expected<Json, AppError>> list_cron_jobs(std::string session_id) {
  co_return co_await list_cron_jobs_with(session_runner(std::move(session_id)));
}

asio::awaitable<Expected<void, AppError>> save_user_crontab(std::string session_id,
                                                            std::string content) {
  co_return co_await save_user_crontab_with(session_runner(std::move(session_id)),
                                            std::move(content));
}

}  // namespace ombrel::hosttools
