/*
 * Creates and runs local terminal sessions. create_pty_session checks the shell command and
 * working directory, opens a pseudo-terminal, builds the child's environment, spawns the child on
 * the slave side, then registers the session in pty_sessions() with a reader thread. That thread
 * drains the master descriptor through read_available into a ReaderFeed until end of file, a read
 * error or a refused chunk, then waits for the child and ends the feed with its exit code.
 * kill_child and wait_child share killer_mutex_ and child_exited_, so no signal goes out once the
 * child has been waited for.
 */
#include "terminal/pty_session.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "base/ascii_case.hpp"
#include "base/os_error.hpp"
#include "base/uuid.hpp"
#include "terminal/output_pump.hpp"
#include "terminal/pty_process.hpp"
#include "terminal/pty_registry.hpp"
#include "terminal/read_available.hpp"
#include "terminal/reader_feed.hpp"
#include "terminal/shell_launcher.hpp"
#include "terminal/shell_words.hpp"
#include "terminal/terminal_locale.hpp"

// The process environment, copied by ChildEnvironment as the base of every child's environment.
extern char** environ;

namespace ombrel::terminal {
namespace {

// Size of each read from the master; read_available reads again only while a whole step still
// fits, so one chunk never exceeds the 65,536-byte buffer.
constexpr std::size_t kPtyReadSize = 8192;
// The most one chunk of output takes from what the terminal already holds.
constexpr std::size_t kChunkBytes = 65'536;

// Gives an empty string when the text holds only these blanks; otherwise the span from the first
// to the last non-blank, e.g. "  bash \n" gives "bash".
std::string trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// A HOME that is set but empty counts as not found, so a "~" working directory is rejected rather
// than turned into an empty path.
std::optional<std::string> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::string(home);
  return std::nullopt;
}

// CR LF and lone CR become LF; blank scripts are no script.
std::optional<std::string> normalize_startup_script(const std::optional<std::string>& script) {
  if (!script) return std::nullopt;
  std::string out;
  out.reserve(script->size());
  // Trace: "a\r\nb\rc" becomes "a\nb\nc"; the CR after "a" writes LF and skips the LF that
  // follows, and the lone CR after "b" also writes LF.
  for (std::size_t i = 0; i < script->size(); ++i) {
    const char c = (*script)[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < script->size() && (*script)[i + 1] == '\n') ++i;
      continue;
    }
    out += c;
  }
  // A script made only of blanks and line ends sends no startup input.
  if (trim_blanks(out).empty()) return std::nullopt;
  return out;
}

// NAME=VALUE strings in the order names were first set; index_ maps each name to its slot, so
// setting a name again replaces its value in place instead of adding a duplicate entry.
class ChildEnvironment {
 public:
  ChildEnvironment() {
    // Inherited entries without '=' are skipped; names are compared exactly, so case variants stay
    // separate entries.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string text(*entry);
      const auto equals = text.find('=');
      if (equals == std::string::npos) continue;
      set(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  void set(const std::string& name, const std::string& value) {
    auto [it, inserted] = index_.try_emplace(name, entries_.size());
    if (inserted) {
      entries_.push_back(name + "=" + value);
    } else {
      entries_[it->second] = name + "=" + value;
    }
  }
  bool has(const std::string& name) const { return index_.contains(name); }
  // Moves the entries out; meant as the last call, after every set.
  std::vector<std::string> take() { return std::move(entries_); }

 private:
  std::vector<std::string> entries_;
  std::map<std::string, std::size_t> index_;
};

// Queued ahead of anything the interface types, on the terminal's input writer.
void send_startup_input(const std::string& pty_id, std::string_view text) {
  // A failure is only logged; the session stays created and registered.
  if (auto written = write_pty(pty_id, text); !written) {
    std::fprintf(stderr, "local startup input failed for %s: %s\n", pty_id.c_str(),
                 format_app_error(parse_app_error(written.error())).c_str());
  }
}

// The loop ends at end of file, on a read error other than EINTR, or when the feed refuses a chunk
// because the pump stopped; in every case the thread then blocks in wait_child until the child
// exits and passes that code to feed.end, which emits the exit event.
void run_pty_reader(std::shared_ptr<PtySession> session, std::shared_ptr<OutputPump> pump,
                    AppHandle& app) {
  ReaderFeed feed(session, session->id(), std::move(pump));
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    const ssize_t got =
        read_available(session->master_fd(), buffer.data(), buffer.size(), kPtyReadSize);
    // read_available gives -1 only when its first read failed, so an interrupted read is simply
    // retried.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!feed.deliver(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
  feed.end(app, "pty", session->wait_child());
}

}  // namespace

// The base class is initialised first, so OutputBackend receives the id before id_ moves it.
PtySession::PtySession(std::string id, int master_fd, std::string slave_path, pid_t child)
    : OutputBackend(id),
      id_(std::move(id)),
      master_fd_(master_fd),
      slave_path_(std::move(slave_path)),
      child_(child),
      input_(master_fd) {}

// The session owns the master descriptor; the reader thread's lambda holds a shared pointer, so
// the descriptor stays open while that thread reads.
PtySession::~PtySession() { ::close(master_fd_); }

Result<void> PtySession::write_all(std::string_view bytes) {
  return input_.write(std::string(bytes));
}

Result<void> PtySession::resize(std::uint16_t cols, std::uint16_t rows) {
  // master_mutex_ serialises this ioctl with the tcgetpgrp call in foreground_cwd.
  std::lock_guard lock(master_mutex_);
  struct winsize size {};
  size.ws_col = cols;
  size.ws_row = rows;
  if (::ioctl(master_fd_, TIOCSWINSZ, &size) != 0) {
    return unexpected("pty resize failed: " + strerror_text(errno));
  }
  return {};
}

std::optional<std::string> PtySession::foreground_cwd() {
  pid_t group;
  {
    std::lock_guard lock(master_mutex_);
    group = ::tcgetpgrp(master_fd_);
  }
  // tcgetpgrp gives -1 on failure; zero or less means no foreground group is known.
  if (group <= 0) return std::nullopt;
  std::error_code error;
  // The group id equals its leader's process id, so this reads the leader's cwd link; a leader
  // that has gone or an unreadable link yields nullopt.
  const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(group) + "/cwd", error);
  if (error) return std::nullopt;
  return decode_utf8_lossy(path.native());
}

void PtySession::kill_child() {
  std::lock_guard lock(killer_mutex_);
  // Once wait_child has seen the exit, the child's id may soon be reused, so no signal is sent.
  if (child_exited_) return;
  // Twice, for children forked while the first round was being sent.
  for (int round = 0; round < 2; ++round) {
    for (const pid_t pid : processes_of_terminal(child_, slave_path_)) ::kill(pid, SIGKILL);
  }
}

std::int32_t PtySession::wait_child() {
  // Wait without reaping first, so that a kill never reaches a recycled process id.
  siginfo_t info{};
  int waited;
  do {
    // WNOWAIT leaves the exited child unreaped, so its process id cannot be reused while
    // kill_child may still be signalling.
    waited = ::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT);
  } while (waited != 0 && errno == EINTR);
  {
    // Taking killer_mutex_ lets a kill_child already in progress finish its rounds; later calls
    // return early, and only then is the child reaped.
    std::lock_guard lock(killer_mutex_);
    child_exited_ = true;
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(child_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != child_) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) thus reports 137, as shells do.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

const std::string& default_locale() {
  // The desktop's locale preference has no single Linux source; terminals get the same
  // fallback the preference lookup has when it finds nothing, when it is installed.
  static const std::string locale = choose_terminal_locale(installed_terminal_locales());
  return locale;
}

Result<std::string> create_pty_session(AppHandle& app, PtySpawnRequest request) {
  std::optional<std::string> startup = normalize_startup_script(request.startup_script);

  SpawnSpec spec;
  const std::string shell = trim_blanks(request.shell);
  std::error_code fs_error;
  bool single_word = false;
  // An existing regular file is taken whole, spaces included, e.g. "/opt/my shell/bash"; any other
  // text is split into shell words. A filesystem error just makes the test false.
  if (!shell.empty() && std::filesystem::is_regular_file(shell, fs_error)) {
    spec.program = shell;
    single_word = true;
  } else {
    auto words = split_shell_words(shell);
    if (!words) return unexpected("invalid shell command: " + words.error());
    if (words->empty() || words->front().empty())
      return unexpected(std::string("shell command is empty"));
    spec.program = words->front();
    spec.args.assign(words->begin() + 1, words->end());
    // Only a command without arguments can go through the shell launcher below.
    single_word = words->size() == 1;
  }

  if (request.cwd) {
    const std::string cwd = trim_blanks(*request.cwd);
    if (!cwd.empty()) {
      // Only the "~" forms are rewritten; any other value is used exactly as given, untrimmed.
      std::string resolved = *request.cwd;
      if (cwd == "~" || cwd.starts_with("~/")) {
        auto home = home_directory();
        if (!home) return unexpected(std::string("home directory not found"));
        resolved = *home;
        if (cwd != "~") {
          std::string_view rest = std::string_view(cwd).substr(2);
          while (rest.starts_with('/')) rest.remove_prefix(1);
          resolved = (std::filesystem::path(*home) / rest).string();
        }
      }
      if (!std::filesystem::is_directory(resolved, fs_error)) {
        return unexpected("working directory does not exist: " + resolved);
      }
      spec.cwd = resolved;
    }
  }

  // The pseudo-terminal is opened only after every check above has passed, so an invalid request
  // leaves no descriptor to close.
  auto pty = open_pty(request.cols, request.rows);
  if (!pty) return unexpected("failed to open pty: " + pty.error());

  const std::string file_name = std::filesystem::path(spec.program).filename().string();
  std::string environment_token;
  // A bare bash, zsh or fish runs as "/bin/sh -c <launcher>", which handles the login flag,
  // environment mode and startup script itself; the startup script is therefore reset and never
  // typed into the terminal.
  if (single_word && (file_name == "bash" || file_name == "zsh" || file_name == "fish")) {
    environment_token = new_environment_token();
    ShellLauncherRequest launcher{
        .shell_path = spec.program,
        .login_shell = request.login_shell,
        .environment_mode = request.environment_mode,
        .environment_names = request.environment_names,
        .environment_restore = request.environment_restore,
        .startup_script = startup.value_or(""),
    };
    spec.args = {"-c", build_shell_launcher(launcher)};
    spec.program = "/bin/sh";
    startup.reset();
  } else if (request.login_shell) {
    // For any other program, "-l" is appended after the user's own arguments.
    spec.args.push_back("-l");
  }

  ChildEnvironment env;
  bool has_term = false;
  bool has_colorterm = false;
  bool has_locale = false;
  // Request variables override inherited ones; TERM, COLORTERM, LANG and LC_ALL are detected
  // case-insensitively so that the defaults below do not add a second spelling.
  for (const auto& [name, value] : request.env) {
    env.set(name, value);
    has_term = has_term || equals_ignoring_ascii_case(name, "TERM");
    has_colorterm = has_colorterm || equals_ignoring_ascii_case(name, "COLORTERM");
    has_locale = has_locale || equals_ignoring_ascii_case(name, "LANG") ||
                 equals_ignoring_ascii_case(name, "LC_ALL");
  }
  // Set after the request's variables, so a request cannot override the token.
  if (!environment_token.empty()) env.set(std::string(kShellTokenVariable), environment_token);
  if (!has_term) env.set("TERM", "xterm-256color");
  if (!has_colorterm) env.set("COLORTERM", "truecolor");
  // LANG is added only when neither the request nor the core's own environment names LANG or
  // LC_ALL.
  if (!has_locale && std::getenv("LANG") == nullptr && std::getenv("LC_ALL") == nullptr) {
    env.set("LANG", default_locale());
  }
  spec.env = env.take();

  auto child = spawn_on_pty(spec, pty->slave);
  ::close(pty->slave);
  if (!child) {
    ::close(pty->master);
    return unexpected("failed to spawn " + request.shell + ": " + child.error());
  }

  const std::string id = uuid_v4();
  // From here the session owns the master descriptor and closes it.
  auto session = std::make_shared<PtySession>(id, pty->master, pty->slave_path, *child);
  session->set_environment_token(std::move(environment_token));
  std::shared_ptr<OutputPump> pump;
  {
    // The subscription is taken under the backend lock, the same lock the feed appends under.
    std::lock_guard lock(session->backend_mutex());
    pump = start_output_pump(app, "pty://" + id + "/chunk", session->backlog().subscription());
  }
  // The registry owns the reader thread; the core's shut-down waits for it before the
  // application handle goes away.
  pty_sessions().add(session, [session, pump, &app] { run_pty_reader(session, pump, app); });

  // Sent only after registration, because write_pty finds the session by id; a trailing newline is
  // added so the last line runs.
  if (startup) {
    if (!startup->ends_with('\n')) *startup += '\n';
    send_startup_input(id, *startup);
  }
  return id;
}

asio::awaitable<Result<std::string>> spawn_pty_session(AppHandle& app, PtySpawnRequest request) {
  // A named task and result: g++ 12 mishandles temporaries inside co_await expressions.
  auto shared = std::make_shared<PtySpawnRequest>(std::move(request));
  auto create = [&app, shared] { return create_pty_session(app, std::move(*shared)); };
  Result<std::string> created = co_await app.runtime().run_blocking(create);
  co_return created;
}

Result<void> write_pty(const std::string& pty_id, std::string_view bytes) {
  auto session = pty_sessions().find(pty_id);
  if (!session) return unexpected("pty not found: " + pty_id);
  return session->write_all(bytes);
}

// Removal comes first, so later writes by id report "pty not found"; the subscription is reset
// under the backend lock, and the child is killed only while the backlog has not been marked
// exited.
void kill_pty_session(const std::string& pty_id) {
  auto session = pty_sessions().remove(pty_id);
  if (!session) return;
  bool running;
  {
    std::lock_guard lock(session->backend_mutex());
    session->backlog().subscription()->reset();
    running = session->backlog().is_running();
  }
  if (running) session->kill_child();
}

}  // namespace ombrel::terminal
