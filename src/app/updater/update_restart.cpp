/*
 * Replaces the running process with a given executable, keeping this process's own arguments. An
 * optional hook, settable from any thread under a mutex, runs first; it is copied out and called
 * without the lock held.
 */
#include "app/updater/update_restart.hpp"

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "base/file_read.hpp"
#include "base/inherited_descriptors.hpp"

namespace ombrel::app {
namespace {

std::mutex hook_mutex;
std::function<void()> before_restart;

// The arguments this process was started with, as the kernel keeps them.
std::vector<std::string> own_arguments() {
  std::vector<std::string> arguments;
  auto text = read_whole_file("/proc/self/cmdline");
  if (!text) return arguments;
  std::size_t at = 0;
  while (at < text->size()) {
    const std::size_t end = std::min(text->find('\0', at), text->size());
    arguments.push_back(text->substr(at, end - at));
    at = end + 1;
  }
  return arguments;
}

}  // namespace

void set_before_update_restart(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  before_restart = std::move(hook);
}

std::string restart_as(const std::filesystem::path& executable) {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = before_restart;
  }
  if (hook) hook();
  std::vector<std::string> arguments = own_arguments();
  // Without known arguments, argv[0] is the new executable's path; otherwise the old argv[0] is
  // kept.
  if (arguments.empty()) arguments.push_back(executable.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  close_descriptors_on_exec_from_3();
  ::execv(executable.c_str(), argv.data());
  // execv returns only on failure, leaving errno set.
  return "cannot start " + executable.string() + ": " + std::generic_category().message(errno);
}

}  // namespace ombrel::app
