#pragma once

// Reads a sidecar's output on the runtime, without a thread of its own: replies on standard
// output go to the calls waiting for their ids, standard error is copied to ours line by
// line (both streams at once, so a sidecar filling one cannot stall the other), and once both
// have ended the sidecar is reaped unless a kill took it first, reporting a non-zero exit code.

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

// Starts the readers on the application's runtime; they end by themselves.
void start_sidecar_output(AppHandle& app, SidecarOutput output);

}  // namespace ombrel::plugins
