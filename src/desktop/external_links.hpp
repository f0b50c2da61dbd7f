#pragma once

// Links of the page that leave for the system's handler: a web, mail or phone address opened
// in a new window (target="_blank", window.open) or clicked with Ctrl or Shift held. The main
// view itself never navigates away from the application.

#include <string_view>

namespace ombrel::desktop {

// http, https, mailto or tel, the scheme compared without regard to case.
bool is_external_link(std::string_view uri);

}  // namespace ombrel::desktop
