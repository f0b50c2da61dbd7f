/*
 * Starts a program with its three standard streams on fresh pipes. The request's texts are first
 * checked for NULs, then three pipes are made. The child's ends are duplicated onto descriptors 0
 * to 2 through the spawn setup, and the parent keeps the opposite ends. Arguments and environment
 * are copied into writable buffers because posix_spawn takes char* arrays.
 */
#include "base/piped_child.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "base/pipe.hpp"
#include "base/spawn_setup.hpp"

extern char** environ;

namespace ombrel {
namespace {

// "NAME=value" entries: the application's environment with `overrides` replacing or added.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  // The null check on environ guards against an empty environment. An entry without '=' takes its
  // whole text as the name, because find returns npos.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string name(text.substr(0, text.find('=')));
    if (!overrides.contains(name)) entries.emplace_back(text);
  }
  // Override entries are appended after the inherited ones, in name order. An override of PATH
  // replaces the inherited PATH entry, because that entry was dropped above.
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

Expected<PipedChild, int> spawn_piped_child(const PipedChildRequest& request) {
  // A NUL would silently cut a text short.
  if (has_nul(request.program) || (request.cwd && has_nul(*request.cwd))) return unexpected(EINVAL);
  for (const auto& arg : request.args) {
    if (has_nul(arg)) return unexpected(EINVAL);
  }
  for (const auto& [name, value] : request.env) {
    // An empty name, or one containing '=', could not be split back out of its "NAME=value" entry,
    // so it is refused with EINVAL like a NUL.
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return unexpected(EINVAL);
    }
  }
  auto in = make_pipe();
  if (!in) return unexpected(in.error());
  auto out = make_pipe();
  if (!out) return unexpected(out.error());
  auto err = make_pipe();
  if (!err) return unexpected(err.error());

  SpawnSetup setup;
  setup.own_process_group();
  ::posix_spawn_file_actions_adddup2(setup.actions(), in->read_end.get(), 0);
  ::posix_spawn_file_actions_adddup2(setup.actions(), out->write_end.get(), 1);
  ::posix_spawn_file_actions_adddup2(setup.actions(), err->write_end.get(), 2);
  if (request.cwd) ::posix_spawn_file_actions_addchdir_np(setup.actions(), request.cwd->c_str());

  // argv[0] is the program text as given, before any PATH lookup.
  std::string argv0 = request.program;
  std::vector<std::string> args = request.args;
  std::vector<char*> argv{argv0.data()};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = environment_with(request.env);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  auto started =
      setup.start(request.program.c_str(), argv.data(), envp.data(), ProgramLookup::kOnPath);
  if (!started) return unexpected(started.error());
  PipedChild child;
  child.pid = *started;
  child.stdin_fd = std::move(in->write_end);
  child.stdout_fd = std::move(out->read_end);
  child.stderr_fd = std::move(err->read_end);
  return child;
}

}  // namespace ombrel
