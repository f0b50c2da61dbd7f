#pragma once

// Plugin sidecars: a program inside a plugin's folder, spoken to in JSON-RPC 2.0 with one
// compact JSON object per line on its standard input and output. At most one runs per
// plugin; its output is read on the runtime, which routes its replies to the waiting calls by
// id, copies its standard error to ours and reports an exit with a non-zero code as
// "sidecar://<id>/exit". Each sidecar runs in its own process group, which a kill ends as a
// whole.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::plugins {

// Blocking; a sidecar already running for the plugin is stopped first.
Result<void> spawn_sidecar(AppHandle& app, const std::string& plugin_id,
                           const std::string& bin_path, const std::vector<std::string>& args);

asio::awaitable<Result<void>> sidecar_spawn(AppHandle& app, std::string plugin_id,
                                            std::string bin_path, std::vector<std::string> args);
// Waits for the reply or the time limit (10 s when absent, at most 120 s, at least 1 ms)
// without holding a thread; the reply's "result", unchanged.
asio::awaitable<Result<Json>> sidecar_call(std::string plugin_id, std::string method,
                                           std::optional<std::string> params_json,
                                           std::optional<std::uint64_t> timeout_ms);
asio::awaitable<Result<void>> sidecar_kill(std::string plugin_id);

}  // namespace ombrel::plugins
