#pragma once

// list_shells: the login shells a local terminal can start, from /etc/shells and then from
// `which` for the usual shells, in the order found. The user's own login shell is marked
// (`login`: true): the built-in local profile starts it, where other systems name a fixed
// default shell.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::app {

struct ShellInfo {
  std::string path;    // as found, links not resolved
  std::string name;    // the last component, or the whole path when it has none
  bool login = false;  // the user's login shell; written only when true
  friend bool operator==(const ShellInfo&, const ShellInfo&) = default;
};
void to_json(Json& out, const ShellInfo& shell);

struct ShellSources {
  std::filesystem::path shells_file = "/etc/shells";
  std::vector<std::string> which_names = {"zsh", "bash", "fish", "pwsh"};
  // Marked in the list, and added after the others when neither source found it but it
  // exists. Empty: none is marked.
  std::string login_shell;
};

// The user's login shell: $SHELL when set, else the password database's entry, else
// "/bin/bash".
std::string user_login_shell();

// The last path component ("/bin/bash/" gives "bash"), or the whole path when there is none
// ("/", a path ending in "..").
std::string shell_name(std::string_view path);

// The candidate lines of a shells file: trimmed, without blank lines and "#" lines.
std::vector<std::string> shells_file_candidates(std::string_view text);

// Blocking: reads the file, runs `which`, tests each candidate for existence.
std::vector<ShellInfo> find_shells(const ShellSources& sources);

// The command: the search on the blocking pool.
asio::awaitable<Result<std::vector<ShellInfo>>> list_shells();

}  // namespace ombrel::app
