#pragma once

// Commands that exist only for the test suites (the headless driver's --test-commands):
// a slow task and an event emitter. They are appended after the real table.

#include <vector>

#include "commands/command_entry.hpp"

namespace ombrel::commands {

std::vector<CommandEntry> build_test_commands();

}  // namespace ombrel::commands
