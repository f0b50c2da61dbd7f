#pragma once

// Menu labels go to GTK and, through the exported menu, to the panel with mnemonics on:
// an underscore there marks the access key and is not shown. Labels are ours to show as
// given, so every underscore is doubled, which both read as one literal underscore.

#include <string>
#include <string_view>

namespace ombrel::desktop {

std::string escape_mnemonics(std::string_view label);

}  // namespace ombrel::desktop
