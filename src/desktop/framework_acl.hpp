#pragma once

// Which of the framework's own commands ("plugin:<service>|<command>") the interface may
// call. The program's own commands are not governed here: they go to the dispatcher.

#include <span>
#include <string>
#include <string_view>

namespace ombrel::desktop {

inline constexpr std::string_view kFrameworkPrefix = "plugin:";

// The 118 admitted framework commands, by full name.
std::span<const std::string_view> admitted_framework_commands();

// Admitted only from the window "main" showing the application's own content.
bool framework_command_admitted(std::string_view name, std::string_view window_label, bool own_content);

// "Command <name> not allowed by ACL".
std::string acl_refusal_text(std::string_view name);

}  // namespace ombrel::desktop
