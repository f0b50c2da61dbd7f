#pragma once

// The command-level driver: one JSON request per input line, one JSON line per reply and
// per event on standard output, the real dispatcher in between.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/calling_webview.hpp"
#include "base/event_sink.hpp"
#include "base/queue_main_thread.hpp"
#include "commands/dispatcher.hpp"
#include "headless/line_writer.hpp"

namespace ombrel::headless {

// Prints {"event": name, "payload": value}.
class LineEventSink final : public EventSink {
 public:
  explicit LineEventSink(LineWriter& out) : out_(out) {}
  void deliver(std::string_view name, const Json& payload) override;

 private:
  LineWriter& out_;
};

class Driver {
 public:
  Driver(commands::Dispatcher& dispatcher, QueueMainThread& main_thread, LineWriter& out);

  // Reads requests from `fd` and serves them, both on the main thread, until input ends
  // and every owed reply has been written.
  void serve(int fd);

  // Handles one request line on the main thread.
  void handle_line(std::string_view line);

 private:
  // Reads what `fd` has and handles each complete line; false once input has ended.
  bool read_input(int fd);
  void end_input();
  void refuse_too_large();
  void reply_line(const std::string& id_json, const commands::Reply& reply);
  void on_reply_written();
  void maybe_finish();

  commands::Dispatcher& dispatcher_;
  QueueMainThread& main_thread_;
  LineWriter& out_;
  std::shared_ptr<const CallingWebview> caller_;
  std::atomic<long> owed_replies_{0};
  std::atomic<bool> input_closed_{false};
  // The part of the input after its last line feed. A line longer than any request may be
  // is not collected, only skipped to its end and answered.
  std::string pending_input_;
  bool skipping_line_ = false;
};

}  // namespace ombrel::headless
