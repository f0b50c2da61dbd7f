#pragma once

// write_clipboard_text and read_clipboard_text: the registered clipboard's plain text.

#include <functional>
#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"

namespace ombrel::app {

// The failure text when the process has no clipboard at all.
inline constexpr std::string_view kNoClipboard = "no clipboard: this process has no window system";

Result<void> write_clipboard_text(AppHandle& app, std::string text);
// Answers through `done`, once, when the clipboard's owner has.
void read_clipboard_text(AppHandle& app, std::function<void(Result<std::string>)> done);

}  // namespace ombrel::app
