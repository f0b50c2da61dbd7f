/*
 * Launches the user's editor command as a child process and reports its exit later. editor_argv
 * builds the words and SpawnSetup starts the program found on PATH. A pidfd given to an asio
 * descriptor then lets watch_editor wait on the runtime's executor and reap the child.
 * editor_open_external instead hands a file URI to the registered opener.
 */
#include "files/editor_launch.hpp"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/opener.hpp"
#include "app/xdg_opener.hpp"
#include "base/json.hpp"
#include "base/os_error.hpp"
#include "base/spawn_setup.hpp"
#include "terminal/shell_words.hpp"

extern char** environ;

namespace ombrel::files {
namespace {

constexpr std::string_view kPlaceholder = "{path}";

// Shared across threads; fetch_add gives each launch a distinct number, starting at 0.
std::atomic<std::uint64_t> next_editor_number{0};

void replace_all(std::string& word, std::string_view from, const std::string& to) {
  // The search resumes after the inserted text, so a path that itself contains "{path}" is not
  // expanded again. Example: "--file={path}" with "/tmp/a" becomes "--file=/tmp/a".
  for (std::size_t at = word.find(from); at != std::string::npos;
       at = word.find(from, at + to.size())) {
    word.replace(at, from.size(), to);
  }
}

Json exit_payload(bool wait_failed, int wait_error, int status) {
  Json payload = Json::object();
  if (wait_failed) {
    payload["success"] = false;
    payload["code"] = nullptr;
    payload["error"] = "wait for editor failed: " + os_error_text(wait_error);
    return payload;
  }
  const bool exited = WIFEXITED(status);
  // A child ended by a signal has no exit code: code is null and the message reads status -1.
  const int code = exited ? WEXITSTATUS(status) : -1;
  payload["success"] = exited && code == 0;
  payload["code"] = exited ? Json(code) : Json(nullptr);
  payload["error"] = payload["success"].get<bool>()
                         ? Json(nullptr)
                         : Json("editor exited with status " + std::to_string(code));
  return payload;
}

// Waits for the editor without holding a thread: its pidfd turns readable at its exit.
asio::awaitable<void> watch_editor(AppHandle& app, std::string id, pid_t pid, int pidfd) {
  asio::posix::stream_descriptor exit_signal(co_await asio::this_coro::executor, pidfd);
  std::error_code waited;
  co_await exit_signal.async_wait(asio::posix::stream_descriptor::wait_read,
                                  asio::redirect_error(asio::use_awaitable, waited));
  // On abort the child is not reaped and no exit event is emitted.
  if (waited == asio::error::operation_aborted) co_return;  // the runtime is stopping
  int status = 0;
  pid_t reaped = 0;
  // The pidfd turns readable only after the child has exited, so this waitpid does not block; it
  // retries only on EINTR.
  do {
    reaped = ::waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  const int wait_error = reaped < 0 ? errno : 0;
  app.emit("editor://" + id + "/exit", exit_payload(reaped < 0, wait_error, status));
}

}  // namespace

Result<std::vector<std::string>> editor_argv(const std::string& command, const std::string& path) {
  auto words = terminal::split_shell_words(command);
  if (!words) return unexpected("invalid editor command: " + words.error());
  if (words->empty()) return unexpected(std::string("editor command is empty"));
  // Placement is decided over all words first, so a single word with the placeholder is enough to
  // keep the path from being appended.
  bool placed = false;
  for (const std::string& word : *words)
    placed = placed || word.find(kPlaceholder) != std::string::npos;
  if (!placed) {
    words->push_back(path);
    return words;
  }
  for (std::string& word : *words) replace_all(word, kPlaceholder, path);
  return words;
}

Result<void> editor_open_external(std::string path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return unexpected("open_path failed: " + os_error_text(errno));
  }
  std::error_code failed;
  // The stat makes sure the path exists and names its error; the path is then made absolute before
  // it becomes a file URI.
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  if (failed) return unexpected("open_path failed: " + os_error_text(failed.value()));
  // A file URI never begins with "-", so no opener can read it as an option.
  if (auto opened = app::current_opener()->open_url(app::file_uri(absolute)); !opened) {
    return unexpected("open_path failed: " + opened.error());
  }
  return {};
}

asio::awaitable<Result<std::string>> editor_open_with(AppHandle& app, std::string command,
                                                      std::string path) {
  auto words = editor_argv(command, path);
  if (!words) co_return unexpected(std::move(words).error());
  std::vector<char*> argv;
  // argv points into the words vector, which outlives the start call; argv[0] is looked up on
  // PATH.
  for (std::string& word : *words) argv.push_back(word.data());
  argv.push_back(nullptr);
  SpawnSetup setup;
  auto started = setup.start(argv[0], argv.data(), environ, ProgramLookup::kOnPath);
  if (!started) {
    co_return unexpected("spawn editor " + words->front() +
                         " failed: " + os_error_text(started.error()));
  }
  const pid_t pid = *started;
  const std::string id = "editor-" + std::to_string(next_editor_number.fetch_add(1));
  // A failed pidfd_open reports the exit at once as a wait failure, though the editor keeps
  // running, and the id is still returned.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    app.emit("editor://" + id + "/exit", exit_payload(true, errno, 0));
  } else {
    app.runtime().spawn(watch_editor(app, id, pid, pidfd));
  }
  co_return id;
}

}  // namespace ombrel::files
