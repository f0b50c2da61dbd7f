#include "sync/diagnostics/sync_diagnostics.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/app_paths.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace ombrel::sync {
namespace {

constexpr mode_t kSyncLogFileMode = 0600;

// Printed after the lock is released, so a slow standard error never holds up other runs.
void report_unavailable(int error_number) {
  std::string line(kSyncDiagnosticsUnavailable);
  line += os_error_text(error_number);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// nlohmann::json keeps members in a std::map, whose order is the byte order of the keys.
std::string record_line(std::string_view operation, std::string_view event, Json details) {
  nlohmann::json record;
  record["details"] = nlohmann::json(std::move(details));
  record["event"] = event;
  record["operation"] = operation;
  record["timeMs"] = diagnostic_time_ms(std::chrono::system_clock::now());
  std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  return line;
}

// 0 or the errno of the first failing step.
int write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// 0 or the errno of the first failing step: folder, rotation, open, write.
int append_record(const std::filesystem::path& path, const std::filesystem::path& rotated,
                  const std::string& line) {
  // What sync saw of remote hosts is the user's alone, also where an older version left the
  // folder or the file readable by others.
  if (const int error = ensure_private_directory(path.parent_path()); error != 0) return error;

  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 &&
      static_cast<std::uintmax_t>(status.st_size) > kSyncDiagnosticsRotateAbove) {
    if (::unlink(rotated.c_str()) != 0 && errno != ENOENT) return errno;
    if (::rename(path.c_str(), rotated.c_str()) != 0) return errno;
  }

  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kSyncLogFileMode);
  if (fd < 0) return errno;
  UniqueFd file(fd);
  if (::fstat(fd, &status) != 0) return errno;
  if ((status.st_mode & 077) != 0 && ::fchmod(fd, status.st_mode & 0700) != 0) return errno;
  return write_whole(fd, line);
}

// Filled once; writers read the pointer without a lock, so a record written while set-up
// fills it is either written or dropped, like one written before set-up.
struct ProcessLog {
  std::mutex set_mutex;
  std::unique_ptr<SyncDiagnosticsLog> owned;
  std::atomic<SyncDiagnosticsLog*> log{nullptr};
};

ProcessLog& process_log() {
  static ProcessLog instance;
  return instance;
}

}  // namespace

std::uint64_t diagnostic_time_ms(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::filesystem::path SyncDiagnosticsLog::rotated_path() const {
  std::filesystem::path rotated = path_;
  rotated.replace_extension(".jsonl.1");
  return rotated;
}

void SyncDiagnosticsLog::write(std::string_view operation, std::string_view event, Json details) {
  int error = 0;
  {
    std::lock_guard lock(mutex_);
    // Timed under the lock, so that the times of the file's lines never go backwards.
    error = append_record(path_, rotated_path(), record_line(operation, event, std::move(details)));
  }
  if (error != 0) report_unavailable(error);
}

bool set_sync_diagnostics_path(std::filesystem::path path) {
  ProcessLog& process = process_log();
  std::lock_guard lock(process.set_mutex);
  if (process.owned) return false;
  process.owned = std::make_unique<SyncDiagnosticsLog>(std::move(path));
  process.log.store(process.owned.get(), std::memory_order_release);
  return true;
}

void write_sync_diagnostic(std::string_view operation, std::string_view event, Json details) {
  SyncDiagnosticsLog* log = process_log().log.load(std::memory_order_acquire);
  if (log == nullptr) return;
  log->write(operation, event, std::move(details));
}

}  // namespace ombrel::sync
