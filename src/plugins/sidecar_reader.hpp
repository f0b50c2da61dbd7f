#pragma once

// The one thread per sidecar that reads its output: replies on standard output go to the
// calls waiting for their ids, standard error is copied to ours line by line, and at the
// end the sidecar is reaped unless a kill took it first, reporting a non-zero exit code.

#include <memory>
#include <string>

#include "base/app_handle.hpp"
#include "base/unique_fd.hpp"
#include "plugins/child_slot.hpp"
#include "plugins/sidecar_registry.hpp"

namespace ombrel::plugins {

struct SidecarOutput {
  std::string plugin_id;
  std::shared_ptr<ChildSlot> child;
  std::shared_ptr<PendingReplies> pending;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

// Runs on its own thread until the sidecar's output has ended and the sidecar is gone.
void read_sidecar_output(AppHandle& app, SidecarOutput output);

}  // namespace ombrel::plugins
