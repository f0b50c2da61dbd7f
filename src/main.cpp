// ombrel: the desktop application.
//
//   ombrel [--automation] [--test-commands]
//
// A second launch while one runs hands over to it (its window comes forward) and exits 0.
// Test-only options:
//   --automation     lets WebKitWebDriver drive the window (the end-to-end tests); closing the
//                    driven view then ends the process
//   --test-commands  also registers test_sleep {ms} (a slow task) and test_emit {name, payload}
//   --package-key=BASE64  with --test-commands: the key plugin packages are verified with

#include <cstdio>
#include <string_view>

#include <optional>
#include <string>

#include "app/package_key.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/startup.hpp"

int main(int argc, char** argv) {
  ombrel::desktop::prepare_process();
  ombrel::desktop::DesktopOptions options;
  std::optional<std::string> package_key;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--test-commands") {
      options.test_commands = true;
    } else if (auto key = ombrel::app::package_key_option(arg)) {
      package_key = std::move(key);
    } else {
      std::fprintf(stderr, "usage: ombrel [--automation] [--test-commands [--package-key=BASE64]]\n");
      return 2;
    }
  }
  if (package_key) {
    if (!options.test_commands) {
      std::fprintf(stderr, "ombrel: --package-key needs --test-commands\n");
      return 2;
    }
    ombrel::app::replace_package_public_key(std::move(*package_key));
  }
  return ombrel::desktop::run(argv[0], options);
}
