#include "terminal/shell_launcher.hpp"

#include <array>

#include "base/uuid.hpp"
#include "terminal/shell_scripts.hpp"

namespace ombrel::terminal {
namespace {

// The one list of secret-like name fragments, reserved prefixes and the shell's own names
// (environment_name_filter.json, shared with the interface); the integration scripts get
// it generated in (name_case_patterns, fish_integration_script), so they refuse exactly
// what we refuse.
#include "environment_name_filter.inc"

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "TOKEN" -> "[Tt][Oo][Kk][Ee][Nn]": a case-blind sh pattern that bash, zsh and dash read alike.
std::string caseless_pattern(std::string_view word) {
  std::string out;
  for (const char c : word) {
    if (!is_ascii_letter(c)) {
      out += c;
      continue;
    }
    out += '[';
    out += c;
    out += static_cast<char>(c - 'A' + 'a');
    out += ']';
  }
  return out;
}

std::string name_case_patterns() {
  std::string out;
  auto add = [&](const std::string& pattern) {
    if (!out.empty()) out += '|';
    out += pattern;
  };
  for (auto fragment : kForbiddenFragments) add("*" + caseless_pattern(fragment) + "*");
  for (auto prefix : kForbiddenPrefixes) add(caseless_pattern(prefix) + "*");
  for (auto name : kForbiddenNames) add(caseless_pattern(name));
  return out;
}

template <std::size_t N>
std::string alternation(const std::array<std::string_view, N>& words) {
  std::string out;
  for (auto word : words) {
    if (!out.empty()) out += '|';
    out += word;
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string posix_integration_script() {
  return replace_all(std::string(scripts::kPosixIntegration), "@NAME_CASE@", name_case_patterns());
}

std::string fish_integration_script() {
  std::string text(scripts::kFishIntegration);
  text = replace_all(text, "@FISH_FRAGMENTS@", alternation(kForbiddenFragments));
  text = replace_all(text, "@FISH_PREFIXES@", "^(?:" + alternation(kForbiddenPrefixes) + ")");
  text = replace_all(text, "@FISH_EXACT@", "^(?:" + alternation(kForbiddenNames) + ")$");
  return text;
}

namespace {

std::string join(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += separator;
    out += word;
  }
  return out;
}

bool value_fits(const std::string& value) {
  return value.size() <= kMaxRestoreValueBytes && value.find('\0') == std::string::npos;
}

std::string heredoc_delimiter() {
  std::string delimiter = "OMBREL_";
  for (const char c : uuid_v4()) {
    if (c != '-') delimiter += ascii_upper(c);
  }
  return delimiter;
}

void append_file(std::string& script, std::string_view name, std::string_view content) {
  const std::string delimiter = heredoc_delimiter();
  script += "cat > \"$ombrel_dir/";
  script += name;
  script += "\" <<'" + delimiter + "'\n";
  script += content;
  script += "\n" + delimiter + "\n";
}

std::string zsh_file(std::string_view name, std::string_view last_part) {
  std::string text;
  if (name == ".zshenv") text += scripts::kZshenvHead;
  text += replace_all(std::string(scripts::kZshUserFile), "@FILE@", name);
  text += last_part;
  return text;
}

}  // namespace

bool is_restorable_env_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (!is_ascii_letter(name[0]) && name[0] != '_') return false;
  std::string upper;
  upper.reserve(name.size());
  for (const char c : name) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return false;
    upper += ascii_upper(c);
  }
  for (auto fragment : kForbiddenFragments) {
    if (upper.find(fragment) != std::string::npos) return false;
  }
  for (auto prefix : kForbiddenPrefixes) {
    if (upper.starts_with(prefix)) return false;
  }
  for (auto forbidden : kForbiddenNames) {
    if (upper == forbidden) return false;
  }
  return true;
}

bool is_restorable_env_value(std::string_view value) {
  // scheme "://" authority, where the authority (up to "/", "?" or "#") holds a login:
  // "user@" or "user:password@", as in DATABASE_URL.
  const std::size_t separator = value.find("://");
  if (separator == std::string_view::npos || separator == 0) return true;
  const std::string_view scheme = value.substr(0, separator);
  if (!is_ascii_letter(scheme[0])) return true;
  for (const char c : scheme) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return true;
  }
  std::string_view authority = value.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  return authority.find('@') == std::string_view::npos;
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '\\') {
      out += "'\\\\'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::vector<std::string> select_environment_names(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const auto& name : names) {
    if (kept.size() == kMaxEnvironmentNames) break;
    if (is_restorable_env_name(name)) kept.push_back(name);
  }
  return kept;
}

std::vector<std::pair<std::string, std::string>> select_restore_entries(
    bool blacklist, const std::vector<std::string>& names,
    const std::map<std::string, std::string>& restore) {
  std::vector<std::pair<std::string, std::string>> kept;
  std::size_t total = 0;
  auto take = [&](const std::string& name, const std::string& value) {
    if (!value_fits(value) || !is_restorable_env_value(value)) return;
    if (total + value.size() > kMaxRestoreTotalBytes) return;
    total += value.size();
    kept.emplace_back(name, value);
  };
  if (blacklist) {
    for (const auto& [name, value] : restore) {
      if (kept.size() == kMaxBlacklistRestores) break;
      if (is_restorable_env_name(name)) take(name, value);
    }
    return kept;
  }
  for (const auto& name : select_environment_names(names)) {
    auto it = restore.find(name);
    if (it != restore.end()) take(name, it->second);
  }
  return kept;
}

namespace {

// The launcher's own script. The token variable is removed before any shell without our
// startup files runs, and by the startup files otherwise.
std::string launcher_script(const ShellLauncherRequest& request) {
  const std::string token_variable(kShellTokenVariable);
  const bool blacklist = request.environment_mode == "blacklist";
  const std::vector<std::string> names = select_environment_names(request.environment_names);
  const auto entries = select_restore_entries(blacklist, names, request.environment_restore);

  std::string posix;
  for (const auto& [name, value] : entries)
    posix += "export " + name + "=" + shell_quote(value) + "\n";
  if (blacklist) posix += "__ombrel_environment_mode=blacklist\n";
  posix += "__ombrel_environment_names=(" + join(names, " ") + ")\n";
  posix += posix_integration_script();

  std::string fish;
  for (const auto& [name, value] : entries) {
    if (name != "PATH") {
      fish += "set -gx " + name + " " + shell_quote(value) + "\n";
      continue;
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t colon; (colon = value.find(':', start)) != std::string::npos;
         start = colon + 1) {
      pieces.push_back(shell_quote(value.substr(start, colon - start)));
    }
    pieces.push_back(shell_quote(value.substr(start)));
    fish += "set -gx PATH " + join(pieces, " ") + "\n";
  }
  if (blacklist) fish += "set -g __ombrel_environment_mode blacklist\n";
  fish += "set -g __ombrel_environment_names " + join(names, " ") + "\n";
  fish += "set -g __ombrel_env_token \"$" + token_variable + "\"\n";
  fish += "set -e " + token_variable + "\n";
  fish += fish_integration_script();
  if (!request.startup_script.empty()) fish += "\n" + request.startup_script + "\n";

  std::string bashrc(scripts::kBashrc);
  bashrc += request.startup_script;
  bashrc += "\n";

  std::string zsh_finish(scripts::kZshFinish);
  if (!request.startup_script.empty()) {
    zsh_finish +=
        "__ombrel_startup() {\n"
        "  precmd_functions=(${precmd_functions:#__ombrel_startup})\n"
        "  zmodload zsh/sched && sched +0 " +
        shell_quote(request.startup_script) +
        "\n"
        "}\n"
        "precmd_functions+=(__ombrel_startup)\n";
  }
  const std::string point_back(scripts::kZshPointBack);
  const std::string zshrc_tail =
      "if [[ -o login ]]; then\n" + point_back + "else\n" + zsh_finish + "fi\n";

  const std::string shell_word =
      request.shell_path ? shell_quote(*request.shell_path) : std::string("${SHELL:-/bin/sh}");
  const std::string login_word = request.login_shell ? "-l" : "";

  std::string script = "# __OMBREL_SHELL_INTEGRATION_V1\n";
  script += "ombrel_shell=" + shell_word + "\n";
  script += "ombrel_login_arg=" + login_word + "\n";
  script += "case \"${ombrel_shell##*/}\" in\n";
  script += "  fish) exec \"$ombrel_shell\" $ombrel_login_arg --interactive --init-command " +
            shell_quote(fish) + " ;;\n";
  script += "  bash|zsh) ;;\n";
  script += "  *) unset " + token_variable + "; exec \"$ombrel_shell\" $ombrel_login_arg ;;\n";
  script += "esac\n";
  script +=
      "ombrel_dir=$(umask 077 && mktemp -d \"${TMPDIR:-/tmp}/ombrel-shell.XXXXXXXX\" 2>/dev/null) "
      "|| { unset " +
      token_variable + "; exec \"$ombrel_shell\" $ombrel_login_arg; }\n";
  script += "trap 'rm -rf -- \"$ombrel_dir\"' EXIT\n";
  script += "trap 'exit 129' HUP\n";
  script += "trap 'exit 143' TERM\n";
  script += "OMBREL_SHELL_DIR=$ombrel_dir\nexport OMBREL_SHELL_DIR\n";
  script += "OMBREL_SHELL_LOGIN=$ombrel_login_arg\nexport OMBREL_SHELL_LOGIN\n";
  append_file(script, "osc7.sh", posix);
  append_file(script, "bashrc", bashrc);
  append_file(script, ".zshenv", zsh_file(".zshenv", point_back));
  append_file(script, ".zprofile", zsh_file(".zprofile", point_back));
  append_file(script, ".zshrc", zsh_file(".zshrc", zshrc_tail));
  append_file(script, ".zlogin", zsh_file(".zlogin", zsh_finish));
  script += "case \"${ombrel_shell##*/}\" in\n";
  script += "  bash) \"$ombrel_shell\" --noprofile --rcfile \"$ombrel_dir/bashrc\" -i ;;\n";
  script +=
      "  zsh) OMBREL_ZDOTDIR_SET=${ZDOTDIR+x}; OMBREL_ZDOTDIR=${ZDOTDIR-}; "
      "export OMBREL_ZDOTDIR_SET OMBREL_ZDOTDIR; "
      "ZDOTDIR=$ombrel_dir \"$ombrel_shell\" -i $ombrel_login_arg ;;\n";
  script += "esac\n";
  script += "exit $?\n";
  return script;
}

}  // namespace

std::string build_shell_launcher(const ShellLauncherRequest& request) {
  return "exec /bin/sh -c " + shell_quote(launcher_script(request));
}

std::string build_remote_shell_command(
    const std::optional<std::string>& environment_mode,
    const std::vector<std::string>& environment_names,
    const std::map<std::string, std::string>& environment_restore,
    const std::string& environment_token) {
  const std::string script = launcher_script(ShellLauncherRequest{
      .shell_path = std::nullopt,
      .login_shell = true,
      .environment_mode = environment_mode,
      .environment_names = environment_names,
      .environment_restore = environment_restore,
      .startup_script = {},
  });
  return "exec env " + std::string(kShellTokenVariable) + "=" + shell_quote(environment_token) +
         " /bin/sh -c " + shell_quote(script);
}

std::string new_environment_token() {
  std::string token;
  for (const char c : uuid_v4() + uuid_v4()) {
    if (c != '-' && token.size() < 32) token += c;
  }
  return token;
}

}  // namespace ombrel::terminal
