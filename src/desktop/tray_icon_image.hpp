#pragma once

// The tray icon's picture: a PNG stored in the program.

#include <span>

namespace ombrel::desktop {

std::span<const unsigned char> tray_icon_image();

}  // namespace ombrel::desktop
