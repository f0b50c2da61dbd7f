#include "plugins/stop_children.hpp"

#include "plugins/extension_threads.hpp"
#include "plugins/plugin_process_registry.hpp"
#include "plugins/sidecar_registry.hpp"

namespace ombrel::plugins {

void stop_extension_children() {
  stop_all_sidecars();
  kill_all_plugin_processes();
  // Their readers and waiters report the last events through the application's sink.
  ExtensionThreads::wait_idle(std::chrono::seconds(5));
}

}  // namespace ombrel::plugins
