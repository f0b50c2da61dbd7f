#pragma once

// The user's scripts around a connect: the pre-connect script runs locally in a throw-away
// terminal before any network step (to open a VPN, say), the post-connect script runs on
// the new session. Neither can fail the connect: a script that fails, hangs or cannot start
// is given up on, and the connect goes on.

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_handle.hpp"

namespace ombrel::connections {

struct ConnectScriptLimits {
  std::chrono::milliseconds pre_connect;   // how long the connect waits for the local script
  std::chrono::milliseconds poll;          // how often it looks whether the script has ended
  std::chrono::milliseconds post_connect;  // how long the remote script may run

  // 30 s, 25 ms and 15 s; the two limits shortened by the test time scale.
  static ConnectScriptLimits standard();
};

// Runs the script (trimmed of white space; nothing when that leaves it empty) in a 120x30
// "/bin/sh" terminal, as if typed and followed by "exit $?", and waits until that terminal's
// program has ended or the limit has passed. The terminal is removed either way, its
// processes killed, so attempts repeated by the retry schedule leave nothing behind.
asio::awaitable<void> run_pre_connect_script(AppHandle& app, std::string script,
                                             ConnectScriptLimits limits);

// Runs the script (trimmed; nothing when empty) on the session and waits for it at most the
// post-connect limit; its output and exit status are not looked at.
asio::awaitable<void> run_post_connect_script(std::string session_id, std::string script,
                                              ConnectScriptLimits limits);

}  // namespace ombrel::connections
