#pragma once

// The application: one process, one window "main", the core behind the bridge.

namespace ombrel::desktop {

struct DesktopOptions {
  // Started by WebKitWebDriver: the web context accepts automation, and closing the view
  // ends the process so no test instance outlives its session.
  bool automation = false;
  // Appends the test-only commands to the command table.
  bool test_commands = false;
};

// Runs the application to its end and returns the process's exit status. `program` is
// argv[0]; the options are parsed already.
int run(char* program, const DesktopOptions& options);

}  // namespace ombrel::desktop
