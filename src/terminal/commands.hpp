/*
 * Only declarations appear here; each handler returns a Result, so a failure reaches the caller as
 * a value, and pty_create is the only coroutine. A PTY, a serial port and a recorder are each
 * created with a call that returns an id string, and the other calls for that family take that id.
 * The attach calls take an optional sequence number and answer Json.
 */
#pragma once

// Command handlers of the local terminal family: terminal output flow control, local PTYs,
// recordings. The command table (src/commands/command_table.cpp) points at these.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "base/one_of.hpp"

namespace ombrel::terminal {

using TextPairs = std::vector<std::pair<std::string, std::string>>;
using RecordingSourceArg = OneOf<"pty", "ssh", "serial">;
using RecordingFormatArg = OneOf<"plain", "timestamped", "cast">;

Result<void> terminal_output_subscribe(std::string backend_id, std::string consumer_id);
Result<void> terminal_output_ack(std::string backend_id, std::string consumer_id,
                                 std::uint64_t seq);
Result<void> terminal_output_detach(std::string backend_id, std::string consumer_id);

// This is the only handler that is awaited. Every environment and shell option is optional, apart
// from the shell, the size and the env pairs.
asio::awaitable<Result<std::string>> pty_create(
    AppHandle& app, std::string shell, std::optional<std::string> cwd, std::uint16_t cols,
    std::uint16_t rows, TextPairs env, std::optional<std::string> environment_mode,
    std::optional<std::vector<std::string>> environment_names,
    std::optional<std::map<std::string, std::string>> environment_restore,
    std::optional<bool> login_shell, std::optional<std::string> startup_script);
Result<void> pty_write(std::string pty_id, std::string data);
Result<void> pty_resize(std::string pty_id, std::uint16_t cols, std::uint16_t rows);
Result<void> pty_kill(std::string pty_id);
Result<Json> pty_attach(std::string pty_id, std::optional<std::uint64_t> after_seq);
Result<void> pty_detach(std::string pty_id);
Result<Json> pty_foreground_cwd(std::string pty_id);

// The source kind and the format are limited by their OneOf types to the names in the aliases
// above. The size and the env pairs are optional.
Result<std::string> recorder_start(AppHandle& app, std::string backend_id, RecordingSourceArg kind,
                                   RecordingFormatArg format, std::string path,
                                   std::optional<std::uint16_t> cols,
                                   std::optional<std::uint16_t> rows, std::optional<TextPairs> env);
Result<Json> recorder_stop(AppHandle& app, std::string recorder_id);
Result<Json> recorder_status(std::string recorder_id);
Result<void> recorder_forget(std::string recorder_id);
// Reads a regular file of at most 64 MiB and requires valid UTF-8. It refuses a FIFO or a device
// rather than waiting on it, and a file over the limit is reported with its size.
Result<std::string> cast_load(std::string path);

Result<Json> serial_list();
Result<std::string> serial_create(AppHandle& app, std::string path, std::uint32_t baud_rate,
                                  std::optional<std::uint8_t> data_bits,
                                  std::optional<std::string> parity,
                                  std::optional<std::uint8_t> stop_bits,
                                  std::optional<std::string> flow_control, std::uint16_t cols,
                                  std::uint16_t rows);
Result<void> serial_write(std::string serial_id, std::string data);
Result<void> serial_resize(std::string serial_id, std::uint16_t cols, std::uint16_t rows);
Result<void> serial_kill(std::string serial_id);
Result<Json> serial_attach(std::string serial_id, std::optional<std::uint64_t> after_seq);
Result<void> serial_detach(std::string serial_id);

}  // namespace ombrel::terminal
