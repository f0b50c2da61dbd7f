// ombrel-headless: the real command dispatcher without a window, for tests and scripting.
//
//   ombrel-headless [--test-commands] [--time-scale=FACTOR]
//
// Reads one request per line on standard input:
//   {"id": 1, "cmd": "store_read", "args": {}}
// and writes one line per reply and per event on standard output:
//   {"id": 1, "ok": "{}"}            {"id": 2, "error": {"code": "...", "detail": "..."}}
//   {"event": "name", "payload": ...}
// A line that is not a request object gets {"id": null, "error": "bad request: ..."}.
// The set-up step runs before the first line is read (config.json into the settings cache).
// It exits 0 once input has ended and every reply is written. Diagnostics go to standard
// error. The data directories are the application's own, so tests point XDG_DATA_HOME,
// XDG_STATE_HOME and HOME at temporary folders.
//
// Test-only options:
//   --test-commands      also registers test_sleep {ms} (a slow task) and
//                        test_emit {name, payload} (emits one event)
//                        test_proxy_tunnel {proxy, host, port} (first line through a proxy)
//   --time-scale=FACTOR  multiplies every time limit of the core (0.01 makes 60 s 600 ms)
//   with --test-commands (src/commands/test_settings.hpp):
//   --font-base-url=URL --font-ca-file=PATH --font-manifest=PATH   the font cache's server
//   --font-dirs=PATH[:PATH...]   the folders font_list_families scans
//   --serial-sysfs-root=PATH     serial_list scans PATH/class/tty
//   --package-key=BASE64         the key plugin packages are verified with
//   --host-monitor=off           no host monitor (tests that count a session's channels)
//   --update-endpoint=URL        the update manifest's address
//   --update-ca-file=PATH        PEM authorities the updater trusts instead of the system's
//   --sftp-listing-limits=ENTRIES:BYTES   what one remote directory read may take in

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/queue_main_thread.hpp"
#include "base/time_limits.hpp"
#include "commands/core_context.hpp"
#include "commands/setup_step.hpp"
#include "commands/test_settings.hpp"
#include "headless/driver.hpp"
#include "headless/line_writer.hpp"

namespace {

struct Options {
  bool test_commands = false;
  double time_scale = 1.0;
  ombrel::commands::TestSettings test_settings;
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--test-commands") {
      options.test_commands = true;
    } else if (arg.starts_with("--time-scale=")) {
      char* end = nullptr;
      const std::string value(arg.substr(13));
      options.time_scale = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !(options.time_scale > 0)) {
        std::fprintf(stderr, "ombrel-headless: --time-scale needs a positive number\n");
        return false;
      }
    } else if (ombrel::commands::read_test_setting(arg, options.test_settings)) {
      continue;
    } else {
      std::fprintf(stderr, "usage: ombrel-headless [--test-commands] [--time-scale=FACTOR]\n");
      return false;
    }
  }
  if (!options.test_commands && options.test_settings.any()) {
    std::fprintf(stderr, "ombrel-headless: test settings need --test-commands\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  Options options;
  if (!parse_options(argc, argv, options)) return 2;
  ombrel::set_time_limit_scale(options.time_scale);
  if (auto applied = ombrel::commands::apply_test_settings(options.test_settings); !applied) {
    std::fprintf(stderr, "ombrel-headless: %s\n", applied.error().c_str());
    return 2;
  }

  ombrel::QueueMainThread main_thread;
  ombrel::headless::LineWriter out(1);
  ombrel::headless::LineEventSink events(out);
  ombrel::commands::CoreContext core(
      main_thread, events, {.runtime = {}, .test_commands = options.test_commands, .shutdown = {}});
  // No window and no tray here; the step cannot fail without a tray to build.
  if (auto set_up = ombrel::commands::setup_app(core); !set_up) {
    std::fprintf(stderr, "ombrel-headless: set-up failed: %s\n", set_up.error().c_str());
    return 1;
  }
  ombrel::headless::Driver driver(core.dispatcher(), main_thread, out);
  driver.serve(0);
  // Nothing a terminal or a session started may outlive the driver.
  core.shutdown();
  return 0;
}
