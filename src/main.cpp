// ombrel: the desktop application.
//
//   ombrel [--automation] [--test-commands]
//
// A second launch while one runs hands over to it (its window comes forward) and exits 0.
// Test-only options:
//   --automation     lets WebKitWebDriver drive the window (the end-to-end tests); closing the
//                    driven view then ends the process
//   --test-commands  also registers test_sleep {ms} (a slow task) and test_emit {name, payload}

#include <cstdio>
#include <string_view>

#include "desktop/desktop_app.hpp"
#include "desktop/startup.hpp"

int main(int argc, char** argv) {
  ombrel::desktop::prepare_process();
  ombrel::desktop::DesktopOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--test-commands") {
      options.test_commands = true;
    } else {
      std::fprintf(stderr, "usage: ombrel [--automation] [--test-commands]\n");
      return 2;
    }
  }
  return ombrel::desktop::run(argv[0], options);
}
