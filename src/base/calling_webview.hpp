#pragma once

#include <string>

namespace ombrel {

// The web view a command call came from, as the bridge reports it.
struct CallingWebview {
  std::string label;                 // "main" for the application's window
  std::string url;                   // the address of the page it shows
  bool shows_own_interface = false;  // the page is the embedded interface, not outside content
};

}  // namespace ombrel
