#pragma once

#include <cstddef>
#include <vector>

#include "commands/command_entry.hpp"

namespace ombrel::commands {

inline constexpr std::size_t kCommandCount = 176;

// The 176 commands the interface may call, in registration order.
std::vector<CommandEntry> build_command_table();

}  // namespace ombrel::commands
