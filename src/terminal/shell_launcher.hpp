#pragma once

// The shell-integration launcher: one POSIX sh command line that writes small startup
// files for bash and zsh into a private temporary directory (or builds an init command for
// fish), starts the user's shell with them and cleans up. The startup files make the shell
// report its directory (OSC 7), prompt and command boundaries (OSC 133), chosen environment
// variables and the command line's state (OSC 633 records), restore environment values and
// run a startup script. Used by local PTYs and, later, SSH shell channels.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::terminal {

struct ShellLauncherRequest {
  std::optional<std::string> shell_path;  // absent: "${SHELL:-/bin/sh}" of the remote side
  bool login_shell = false;
  std::optional<std::string> environment_mode;  // "blacklist", anything else: name list
  std::vector<std::string> environment_names;
  std::map<std::string, std::string> environment_restore;
  std::string startup_script;
};

// The environment variable that carries the shell's token (new_environment_token()) to the
// launcher, which marks the shell's environment records with it: a command line is readable
// by every user, an environment only by the user. Our startup files (shell_scripts.cpp, by
// this name) take it out of the environment, so the programs the shell runs never see it.
inline constexpr std::string_view kShellTokenVariable = "OMBREL_SHELL_TOKEN";

inline constexpr std::size_t kMaxEnvironmentNames = 32;
inline constexpr std::size_t kMaxBlacklistRestores = 128;
inline constexpr std::size_t kMaxRestoreValueBytes = 8192;
inline constexpr std::size_t kMaxRestoreTotalBytes = 32768;

// "exec /bin/sh -c '<launcher script>'", to run with kShellTokenVariable set.
std::string build_shell_launcher(const ShellLauncherRequest& request);
// The launcher for a remote login shell: no path, login, no startup script. The token is
// set by "env" in front of the launcher, since servers rarely accept environment requests:
// it shows in the login shell's and env's command lines only until they exec the launcher.
std::string build_remote_shell_command(
    const std::optional<std::string>& environment_mode,
    const std::vector<std::string>& environment_names,
    const std::map<std::string, std::string>& environment_restore,
    const std::string& environment_token);

// A fresh random token for one shell's environment records: 32 lower-case hex digits.
// Output that does not carry it (a file shown with cat, a shell started inside the
// terminal) cannot set what the next shell restores.
std::string new_environment_token();

// Names the launcher may restore or report: identifiers of 1 to 64 characters that carry
// no secret-like fragment, no reserved prefix and are not one of the shell's own names.
bool is_restorable_env_name(std::string_view name);

// Values the launcher may restore or report: anything but a URL whose authority carries a
// login (scheme://user[:password]@host...). The integration scripts apply the same rule.
bool is_restorable_env_value(std::string_view value);

// A single-quoted word that reads the same in sh and in fish.
std::string shell_quote(std::string_view text);

// The entries that survive the limits, in the order they are written.
std::vector<std::pair<std::string, std::string>> select_restore_entries(
    bool blacklist, const std::vector<std::string>& names,
    const std::map<std::string, std::string>& restore);
std::vector<std::string> select_environment_names(const std::vector<std::string>& names);

// The fixed integration blocks with the name filter filled in (the content of "osc7.sh"
// after its variable lines, and the fish equivalent).
std::string posix_integration_script();
std::string fish_integration_script();

}  // namespace ombrel::terminal
