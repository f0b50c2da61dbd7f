#pragma once

// The set-up step: runs once at start-up, before the first command is served, and wires the
// process-wide state the commands and background tasks rely on. The desktop application
// runs it once its window exists; the headless driver runs it before reading input.

#include <functional>
#include <memory>
#include <string_view>

#include "app/tray_state.hpp"
#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "commands/managed_state.hpp"

namespace ombrel::commands {

class CoreContext;

struct SetupHooks {
  // Builds the tray icon with its initial menu. The desktop supplies it; without it (the
  // headless driver) the tray state holds no icon.
  std::function<Result<std::shared_ptr<app::TrayIcon>>()> build_tray = nullptr;
  // Told each stage's name as the stage starts.
  std::function<void(std::string_view stage)> on_stage = nullptr;
};

// Fails only when the tray cannot be built; the stages after it are then skipped and the
// caller treats the start as failed. Every other stage reports its failure on standard
// error, or not at all, and the step goes on.
Result<void> setup_app(AppHandle& app, ManagedStates& states, const SetupHooks& hooks = {});
Result<void> setup_app(CoreContext& core, const SetupHooks& hooks = {});

}  // namespace ombrel::commands
