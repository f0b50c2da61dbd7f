/*
 * Implements the update commands on top of Updater. A check runs on the blocking pool and turns
 * the offered release into JSON. An install only spawns a detached task, which checks again,
 * downloads and installs into the installed copy's directory and reports byte counts on a progress
 * event. It then emits a done event and, after a short delay, replaces this process with the new
 * executable. task_running admits one task at a time and is cleared only when a task fails,
 * because a successful task ends with the process.
 */
#include "app/updater/update_commands.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "app/updater/package_install.hpp"
#include "app/updater/update_restart.hpp"
#include "app/updater/updater_service.hpp"
#include "base/app_paths.hpp"
#include "base/time_limits.hpp"

namespace ombrel::app {
namespace {

using namespace std::chrono_literals;

constexpr auto kRestartDelay = 400ms;

// Two tasks installing at once would race on the install directory.
std::atomic<bool> task_running{false};

UpdateHttpLimits scaled_update_limits() {
  const UpdateHttpLimits specified;
  return {.connect = scaled_limit(specified.connect),
          .manifest = scaled_limit(specified.manifest),
          .stall = scaled_limit(specified.stall)};
}

// Null stands for an absent date or notes, so the JSON always carries all four keys.
Json update_info(const UpdateRelease& release) {
  Json info = Json::object();
  info["version"] = format_semver(release.version);
  info["currentVersion"] = format_semver(release.current_version);
  info["pubDate"] = release.pub_date ? Json(*release.pub_date) : Json(nullptr);
  info["notes"] = release.notes ? Json(*release.notes) : Json(nullptr);
  return info;
}

// Gives {"ok": true} on success. On failure it also carries "error", which is the failure text
// parsed and reformatted as an app error.
Json done_payload(const std::optional<std::string>& failure) {
  Json payload = Json::object();
  payload["ok"] = !failure.has_value();
  if (failure) payload["error"] = format_app_error(parse_app_error(*failure));
  return payload;
}

// The release to install, or the failure text with its stage's prefix.
asio::awaitable<Result<UpdateRelease>> release_to_install(AppHandle& app, const Updater& updater) {
  // Each blocking step is a named lambda: g++ 12 destroys a lambda temporary inside a
  // co_await expression twice.
  auto check = [&updater] { return updater.check(); };
  auto checked = co_await app.runtime().run_blocking(check);
  if (!checked) co_return unexpected("updater check: " + checked.error());
  if (!*checked) co_return unexpected(std::string("no update available"));
  co_return std::move(**checked);
}

struct Installed {
  std::filesystem::path executable;
};

// Each failure comes back as text with its stage's prefix, so run_update_task only forwards it.
// The returned path is the running program's file name inside the install directory.
asio::awaitable<Result<Installed>> download_and_install(AppHandle& app, const std::string& op_id) {
  auto updater = Updater::create(configured_updater_settings(scaled_update_limits()));
  if (!updater) co_return unexpected("updater init: " + updater.error());
  auto release = co_await release_to_install(app, *updater);
  if (!release) co_return unexpected(std::move(release.error()));

  std::error_code error;
  // /proc/self/exe resolves to the running executable's file, which is how the installed copy is
  // located.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    co_return unexpected("download_and_install failed: cannot find the running executable: " +
                         error.message());
  auto install_dir = installed_copy_dir(executable);
  if (!install_dir) co_return unexpected("download_and_install failed: " + install_dir.error());
  const auto& data_dir = app.app_data_dir();
  if (!data_dir) {
    co_return unexpected("download_and_install failed: failed to resolve app data dir: " +
                         data_dir.error());
  }

  const std::string progress_event = "update://" + op_id + "/progress";
  // Every copy of the callback shares this counter, which is updated atomically because chunks are
  // reported from the blocking thread. fetch_add returns the old total, so chunks of 16384 and
  // 8192 bytes report 16384, then 24576.
  auto received = std::make_shared<std::atomic<std::uint64_t>>(0);
  ChunkCallback on_chunk = [&app, progress_event, received](std::uint64_t length,
                                                            std::optional<std::uint64_t> total) {
    const std::uint64_t completed = received->fetch_add(length) + length;
    Json payload = Json::object();
    payload["bytesCompleted"] = completed;
    payload["bytesTotal"] = total ? Json(*total) : Json(nullptr);
    app.emit(progress_event, payload);
  };
  // The scratch and install directories are copied in. updater, release and on_chunk are captured
  // by reference; they live in this coroutine's frame, which stays alive while it awaits the
  // blocking call.
  auto fetch_and_install = [&updater, &release, &on_chunk, scratch = *data_dir,
                            dir = *install_dir]() -> Result<void> {
    if (auto created = ensure_directory(scratch); !created) return created;
    auto package = updater->download_verified(*release, scratch, on_chunk);
    if (!package) return unexpected(std::move(package.error()));
    return install_update_package(package->get(), dir);
  };
  auto installed = co_await app.runtime().run_blocking(fetch_and_install);
  if (!installed) co_return unexpected("download_and_install failed: " + installed.error());
  co_return Installed{.executable = *install_dir / executable.filename()};
}

// op_id is taken by value because the task is spawned detached and outlives the command call that
// supplied it.
asio::awaitable<void> run_update_task(AppHandle& app, std::string op_id) {
  const std::string done_event = "update://" + op_id + "/done";
  // exchange returns the old value, so only the caller that flips false to true goes on. The flag
  // is left set here because it belongs to the task already running.
  if (task_running.exchange(true)) {
    app.emit(done_event, done_payload(std::string("update already running")));
    co_return;
  }
  auto installed = co_await download_and_install(app, op_id);
  if (!installed) {
    task_running = false;
    app.emit(done_event, done_payload(installed.error()));
    co_return;
  }
  app.emit(done_event, done_payload(std::nullopt));
  // The done event has already gone out when the delay starts. restart_as then replaces the
  // process and returns only when that fails.
  asio::steady_timer delay(co_await asio::this_coro::executor, kRestartDelay);
  co_await delay.async_wait(asio::use_awaitable);
  const std::string failure = restart_as(installed->executable);
  // The new copy is in place but could not be started; this process cannot go on as the
  // installed program, so it ends as the restart would have.
  std::fprintf(stderr, "ombrel: restart after the update failed: %s\n", failure.c_str());
  std::_Exit(1);
}

}  // namespace

asio::awaitable<Result<Json>> update_check(AppHandle& app) {
  auto updater = Updater::create(configured_updater_settings(scaled_update_limits()));
  if (!updater) co_return unexpected("updater init: " + updater.error());
  auto check = [&updater] { return updater->check(); };
  auto checked = co_await app.runtime().run_blocking(check);
  if (!checked) co_return unexpected("updater check: " + checked.error());
  co_return *checked ? update_info(**checked) : Json(nullptr);
}

asio::awaitable<Result<Json>> update_download_and_install(AppHandle& app, std::string op_id) {
  // The reply is null at once; the outcome arrives only through the task's progress and done
  // events.
  app.runtime().spawn(run_update_task(app, std::move(op_id)));
  co_return Json(nullptr);
}

}  // namespace ombrel::app
