#include "plugins/stop_children.hpp"

#include "plugins/plugin_process_registry.hpp"
#include "plugins/sidecar_registry.hpp"

namespace ombrel::plugins {

void stop_extension_children() {
  stop_all_sidecars();
  kill_all_plugin_processes();
}

}  // namespace ombrel::plugins
