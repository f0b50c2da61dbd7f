/*
 * Lists services and runs start, stop or restart through a RemoteRun. Each call probes the init
 * system first and picks the systemctl or SysV path from the probe's backend; nothing is kept
 * between calls. A listing returns the entries and the probe as a two-element array, and an action
 * returns the probe alone.
 */
#include "hosttools/service_commands.hpp"

#include "hosttools/service_listing.hpp"

namespace ombrel::hosttools {
namespace {

constexpr std::uint64_t kServiceListSecs = 20;
constexpr std::uint64_t kActionSecs = 30;

Json entries_json(const std::vector<ServiceEntry>& entries) {
  Json rows = Json::array();
  for (const ServiceEntry& entry : entries) rows.push_back(to_json(entry));
  return rows;
}

asio::awaitable<Expected<std::vector<ServiceEntry>, AppError>> list_systemd_units(
    const RemoteRun& run) {
  auto units = co_await run(std::string(kUnitListCommand), kServiceListSecs);
  if (!units) co_return unexpected(std::move(units.error()));
  if (units->exit_code != 0) {
    co_return unexpected(tool_error("svc.list_failed: " + exit_report(*units)));
  }
  // Without the unit-file list every unit reads "unknown"; the listing still answers.
  Enablement enablement;
  // This second call is best effort. A transport error or a nonzero exit leaves the table empty,
  // so every unit's enabled field reads "unknown".
  auto files = co_await run(std::string(kUnitFileListCommand), kServiceListSecs);
  if (files && files->exit_code == 0) enablement = parse_unit_files(files->stdout_text);
  co_return parse_unit_listing(units->stdout_text, enablement);
}

asio::awaitable<Expected<std::vector<ServiceEntry>, AppError>> list_sysv_services(
    const RemoteRun& run) {
  auto listing = co_await run(std::string(kSysvListCommand), kServiceListSecs);
  if (!listing) co_return unexpected(std::move(listing.error()));
  if (listing->exit_code != 0) {
    co_return unexpected(tool_error("svc.list_failed: " + exit_report(*listing)));
  }
  co_return parse_sysv_listing(listing->stdout_text);
}

}  // namespace

asio::awaitable<Expected<Json, AppError>> list_services_with(const RemoteRun& run) {
  auto probe = co_await detect_init_system(run);
  if (!probe) co_return unexpected(std::move(probe.error()));
  Expected<std::vector<ServiceEntry>, AppError> entries = std::vector<ServiceEntry>{};
  // Any backend other than "systemd" takes the SysV path.
  if (probe->backend == "systemd") {
    entries = co_await list_systemd_units(run);
  } else {
    entries = co_await list_sysv_services(run);
  }
  if (!entries) co_return unexpected(std::move(entries.error()));
  // Shape: [[entry, ...], {"backend": ..., "probe": ...}].
  co_return Json::array({entries_json(*entries), to_json(*probe)});
}

asio::awaitable<Expected<Json, AppError>> service_action_with(const RemoteRun& run,
                                                              std::string name,
                                                              ServiceAction action) {
  const std::string verb(action.value());
  // Restarting "nginx" gives the prefix "svc.restart_failed: nginx ", followed by the refusal
  // reason or the exit report.
  const std::string failed = "svc." + verb + "_failed: " + name + " ";
  // The name is checked before the probe, so a refused name makes no remote call at all.
  if (auto reason = invalid_service_name(name)) co_return unexpected(tool_error(failed + *reason));
  auto probe = co_await detect_init_system(run);
  if (!probe) co_return unexpected(std::move(probe.error()));
  auto outcome =
      co_await run(service_action_command(probe->backend == "systemd", name, verb), kActionSecs);
  if (!outcome) co_return unexpected(std::move(outcome.error()));
  // Any nonzero status from systemctl, or from the last command of the SysV chain, fails the
  // action.
  if (outcome->exit_code != 0) co_return unexpected(tool_error(failed + exit_report(*outcome)));
  co_return to_json(*probe);
}

asio::awaitable<Expected<Json, AppError>> list_services(std::string session_id) {
  co_return co_await list_services_with(session_runner(std::move(session_id)));
}

asio::awaitable<Expected<Json, AppError>> service_action(std::string session_id, std::string name,
                                                         ServiceAction action) {
  co_return co_await service_action_with(session_runner(std::move(session_id)), std::move(name),
                                         action);
}

}  // namespace ombrel::hosttools
