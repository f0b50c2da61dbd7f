#pragma once

// The restart after an installed update. The new program image replaces this process in
// place rather than starting beside it: a second instance would find the single-instance
// claim still held by the dying one and hand over to it. Replacing the image closes every
// descriptor, the claim's bus connection with them; children that would outlive the
// descriptors (sidecars, plugin processes) are stopped first by the hook the composition
// root registers, since the restart skips the exit handler.

#include <filesystem>
#include <functional>

namespace ombrel::app {

// Set once at start-up; runs on the updating task's thread just before the restart.
void set_before_update_restart(std::function<void()> hook);

// Runs the hook, then executes `executable` with this process's own arguments. Returns only
// when that fails, with the reason.
std::string restart_as(const std::filesystem::path& executable);

}  // namespace ombrel::app
