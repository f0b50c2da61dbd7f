#pragma once

// The fixed parts of the integration scripts, as this system's own text. "@NAME_CASE@"
// (sh case patterns) and "@FISH_*@" (regular expressions) are filled in from the name
// filter's lists so that the scripts refuse exactly the names is_restorable_env_name does.

#include <string_view>

namespace ombrel::terminal::scripts {

// Sourced by bash and zsh after the user's own startup files.
extern const std::string_view kPosixIntegration;
// The head of "bashrc" (before the startup script).
extern const std::string_view kBashrc;
// Pieces of the four zsh startup files.
extern const std::string_view kZshenvHead;
extern const std::string_view kZshUserFile;  // "@FILE@" is the file's name
extern const std::string_view kZshPointBack;
extern const std::string_view kZshFinish;
// The fish integration, after the variable lines.
extern const std::string_view kFishIntegration;

}  // namespace ombrel::terminal::scripts
