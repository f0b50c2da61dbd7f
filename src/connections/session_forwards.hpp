#pragma once

// The connection manager's way to the SSH layer's forwards: the hook the runner starts,
// stops and lists a host's forwards through.

#include <memory>

#include "connections/connection_hooks.hpp"

namespace ombrel::connections {

std::shared_ptr<ForwardControl> session_forward_control();

}  // namespace ombrel::connections
