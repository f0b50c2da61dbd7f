// ombrel: the desktop application.
//
//   ombrel [--automation] [--test-commands]
//
// A second launch while one runs hands over to it (its window comes forward) and exits 0.
// Test-only options:
//   --automation     lets WebKitWebDriver drive the window (the end-to-end tests); closing the
//                    driven view then ends the process
//   --test-commands  also registers test_sleep {ms} (a slow task) and test_emit {name, payload}
//                    and allows the test settings of src/commands/test_settings.hpp (the font
//                    cache's server, CA and manifest, the font folders, the serial sysfs tree,
//                    the key plugin packages are verified with, the host monitor)

#include <cstdio>
#include <string_view>

#include "commands/test_settings.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/startup.hpp"

int main(int argc, char** argv) {
  ombrel::desktop::prepare_process();
  ombrel::desktop::DesktopOptions options;
  ombrel::commands::TestSettings test_settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--test-commands") {
      options.test_commands = true;
    } else if (ombrel::commands::read_test_setting(arg, test_settings)) {
      continue;
    } else {
      std::fprintf(stderr, "usage: ombrel [--automation] [--test-commands]\n");
      return 2;
    }
  }
  if (test_settings.any() && !options.test_commands) {
    std::fprintf(stderr, "ombrel: test settings need --test-commands\n");
    return 2;
  }
  if (auto applied = ombrel::commands::apply_test_settings(test_settings); !applied) {
    std::fprintf(stderr, "ombrel: %s\n", applied.error().c_str());
    return 2;
  }
  return ombrel::desktop::run(argv[0], options);
}
