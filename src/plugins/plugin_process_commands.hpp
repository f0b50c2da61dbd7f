#pragma once

// Programs that plugins start: output streamed as "proc://<id>/chunk" events, the end as
// one "proc://<id>/exit" event, standard input fed by process_write, and kills by process or
// by plugin. Each program runs in its own process group, which a kill ends as a whole.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"

namespace ombrel::plugins {

// The new process id, "proc-" + a UUID.
Result<std::string> process_spawn(AppHandle& app, std::string plugin_id, std::string command,
                                  std::vector<std::string> args, std::optional<std::string> cwd,
                                  std::optional<std::map<std::string, std::string>> env);
Result<void> process_write(std::string proc_id, std::string data);
Result<void> process_kill(std::string proc_id);
Result<void> process_kill_by_plugin(std::string plugin_id);

}  // namespace ombrel::plugins
