#pragma once

// The application's icon: one SVG drawing (icon/cn.brightfen.ombrel.svg), installed into the
// hicolor theme by the install step and stored in the program, so that the window and the
// tray show it whether or not the program was installed.

#include <filesystem>
#include <string_view>

#include <gtk/gtk.h>

#include "base/app_error.hpp"

namespace ombrel::desktop {

// The SVG text, as stored in the program.
std::string_view app_icon_svg();

// Main thread. Every window's icon: the installed theme icon when the theme has it, else
// the stored drawing at the sizes window managers ask for.
void set_default_window_icon();

// Writes the drawing as "<icon name>.svg" into `dir`, for a panel that reads icons by name.
Result<void> write_app_icon(const std::filesystem::path& dir);

}  // namespace ombrel::desktop
