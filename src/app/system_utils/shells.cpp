/*
 * Lists the shells on the system: find_shells gathers candidates from a shells file and from
 * `which` lookups, keeps each existing path once through ShellList, and marks the login shell.
 * list_shells runs this on the blocking pool, taking the login shell from SHELL, else the password
 * database, else /bin/bash.
 */
#include "app/system_utils/shells.hpp"

#include <algorithm>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/system_utils/blocking.hpp"
#include "base/child_process.hpp"
#include "base/file_read.hpp"
#include "base/lossy_utf8.hpp"
#include "base/utf8.hpp"

namespace ombrel::app {
namespace {

// Keeps candidates in the order first offered. Duplicates are found by exact path string, so
// /bin/bash and /usr/bin/bash both stay.
class ShellList {
 public:
  void offer(std::string candidate) {
    if (candidate.empty()) return;
    const bool known = std::any_of(shells_.begin(), shells_.end(),
                                   [&](const ShellInfo& shell) { return shell.path == candidate; });
    if (known) return;
    // stat follows links: a dangling link is no shell, a directory passes.
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0) return;
    std::string name = shell_name(candidate);
    shells_.push_back(ShellInfo{std::move(candidate), std::move(name)});
  }
  // The login shell is offered first, so it is listed even when no source named it. Every other
  // entry's login flag is reset to false.
  void mark_login(const std::string& login_shell) {
    if (login_shell.empty()) return;
    offer(login_shell);
    for (ShellInfo& shell : shells_) shell.login = shell.path == login_shell;
  }
  std::vector<ShellInfo> take() { return std::move(shells_); }

 private:
  std::vector<ShellInfo> shells_;
};

}  // namespace

// "login" is written only for the login shell.
void to_json(Json& out, const ShellInfo& shell) {
  out = Json::object();
  out["path"] = shell.path;
  out["name"] = shell.name;
  if (shell.login) out["login"] = true;
}

std::string user_login_shell() {
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && *shell != '\0') return shell;
  if (const passwd* entry = ::getpwuid(::getuid());
      entry != nullptr && entry->pw_shell != nullptr && *entry->pw_shell != '\0') {
    return entry->pw_shell;
  }
  return "/bin/bash";
}

// Takes the last component that is neither empty nor ".": "/usr/bin/zsh/" gives "zsh" and
// "/bin/./" gives "bin". An empty result or ".." gives the whole path back.
std::string shell_name(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  if (last.empty() || last == "..") return std::string(path);
  return std::string(last);
}

// Lines are trimmed first, so an indented '#' still starts a comment. A '#' after a path stays
// part of that line's candidate.
std::vector<std::string> shells_file_candidates(std::string_view text) {
  std::vector<std::string> candidates;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_unicode_white_space(text.substr(start, end - start));
    if (!line.empty() && line.front() != '#') candidates.emplace_back(line);
    start = end + 1;
  }
  return candidates;
}

std::vector<ShellInfo> find_shells(const ShellSources& sources) {
  ShellList shells;
  // A shells file that cannot be read or is not valid UTF-8 adds no candidates.
  if (auto text = read_whole_file(sources.shells_file); text && is_valid_utf8(*text)) {
    for (auto& candidate : shells_file_candidates(*text)) shells.offer(std::move(candidate));
  }
  for (const auto& name : sources.which_names) {
    auto found = run_child("which", {name});
    // A name that `which` cannot run or does not find is skipped; otherwise its trimmed output is
    // offered.
    if (!found || !found->exit.success()) continue;
    shells.offer(std::string(trim_unicode_white_space(decode_utf8_lossy(found->out))));
  }
  shells.mark_login(sources.login_shell);
  return shells.take();
}

asio::awaitable<Result<std::vector<ShellInfo>>> list_shells() {
  // Only the login shell is set here; the other sources keep ShellSources' defaults.
  auto search = []() -> Result<std::vector<ShellInfo>> {
    ShellSources sources;
    sources.login_shell = user_login_shell();
    return find_shells(sources);
  };
  co_return co_await on_blocking_pool(std::move(search));
}

}  // namespace ombrel::app
