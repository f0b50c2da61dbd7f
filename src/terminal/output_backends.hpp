#pragma once

// Every live terminal backend of the process (local PTYs, SSH shell channels, serial ports)
// by its backend id, so that the terminal_output_ commands find any backend's flow control
// the same way. Each backend kind keeps its own typed registry and adds its records here
// as well, under the same id.
//
// Process-wide (output_backends()): the reader threads and pump tasks that feed these
// backends may outlive the core's shut-down limit, so the map is created on first use and
// never destroyed.

#include <memory>
#include <string>
#include <string_view>

#include "base/registry.hpp"
#include "terminal/output_backend.hpp"
#include "terminal/output_subscription.hpp"

namespace ombrel::terminal {

class OutputBackends {
 public:
  void add(const std::string& backend_id, std::shared_ptr<OutputBackend> backend);
  void remove(std::string_view backend_id);
  // The backend's flow-control subscription; null when no backend has that id.
  std::shared_ptr<OutputSubscription> subscription_of(std::string_view backend_id) const;

 private:
  Registry<OutputBackend> backends_;
};

OutputBackends& output_backends();

// output_backends().subscription_of(backend_id).
std::shared_ptr<OutputSubscription> resolve_output_backend(const std::string& backend_id);

}  // namespace ombrel::terminal
