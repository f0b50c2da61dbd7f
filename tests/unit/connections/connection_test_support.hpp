#pragma once

// A runtime and application handle for the connection manager's unit tests, and the
// profiles they use.

#include <string>

#include "base/app_handle.hpp"
#include "base/queue_main_thread.hpp"
#include "base/runtime.hpp"
#include "connections/host_profile.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::connections::test_support {

inline HostProfile profile(const std::string& id, std::uint16_t port = 22) {
  HostProfile p;
  p.id = id;
  p.name = id;
  p.host = "127.0.0.1";
  p.port = port;
  p.username = "u";
  p.auth = Json{{"type", "agent"}};
  return p;
}

struct TestApp {
  TestApp()
      : runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}),
        app(runtime, main_thread, events, AppDirectories{}) {}
  Runtime runtime;
  QueueMainThread main_thread;
  test::RecordingEventSink events;
  AppHandle app;
};

}  // namespace ombrel::connections::test_support
