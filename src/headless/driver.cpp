/*
 * Connects a line-oriented input stream to the command dispatcher and writes every reply and event
 * to one LineWriter. read_input splits the descriptor's bytes into lines; handle_line turns each
 * line into a CommandCall whose reply channel writes one JSON line tagged with the request's id.
 * owed_replies_ counts dispatched calls whose reply is not yet written, and end_input sets
 * input_closed_. The main thread quits only when both conditions hold. maybe_finish checks them
 * after input ends, and again after the last reply is written.
 */
#include "headless/driver.hpp"

#include <cerrno>

#include <unistd.h>

#include "base/base64.hpp"
#include "commands/request_envelope.hpp"

namespace ombrel::headless {

// Each event becomes one whole line written by the shared LineWriter, so it never splits a reply
// line.
void LineEventSink::deliver(std::string_view name, const Json& payload) {
  Json line = Json::object();
  line["event"] = std::string(name);
  line["payload"] = payload;
  out_.write_line(dump_json_lossy(line));
}

Driver::Driver(commands::Dispatcher& dispatcher, QueueMainThread& main_thread, LineWriter& out)
    : dispatcher_(dispatcher),
      main_thread_(main_thread),
      out_(out),
      // The driver stands in for the application's own page in the main window.
      caller_(std::make_shared<const CallingWebview>(
          CallingWebview{"main", "ombrel-headless://localhost/", true})) {}

// The body is spliced in as raw text, so a non-binary body must already be JSON text; id_json is
// the request's id already dumped, or "null".
void Driver::reply_line(const std::string& id_json, const commands::Reply& reply) {
  std::string line = "{\"id\":";
  line += id_json;
  line += reply.ok ? ",\"ok\":" : ",\"error\":";
  // Lines are JSON text: raw bytes travel as {"base64": …}.
  line += reply.binary ? dump_json_lossy(Json{{"base64", base64_encode(reply.body)}}) : reply.body;
  line += '}';
  out_.write_line(line);
}

void Driver::handle_line(std::string_view line) {
  auto request = commands::parse_request_envelope(line);
  if (!request) {
    reply_line("null", commands::plain_error_reply(request.error()));
    return;
  }

  const std::string id_json = dump_json_lossy(request->id);
  commands::CommandCall call;
  call.name = std::move(request->cmd);
  call.payload = std::move(request->args);
  call.caller = caller_;

  // Counted before the channel exists, because the channel's callback decrements it and may run as
  // soon as dispatch is called.
  ++owed_replies_;
  call.reply = commands::ReplyChannel([this, id_json](commands::Reply reply) {
    reply_line(id_json, reply);
    on_reply_written();
  });
  // Copied because call is moved into dispatch, while the not-found text still needs the name.
  const std::string name = call.name;
  if (!dispatcher_.dispatch(std::move(call))) {
    reply_line(id_json, commands::plain_error_reply(commands::command_not_found_text(name)));
    on_reply_written();
  }
}

void Driver::on_reply_written() {
  // Only the decrement that reaches zero after input has closed schedules the check, which runs on
  // the main thread and tests both conditions again.
  if (--owed_replies_ == 0 && input_closed_) main_thread_.post([this] { maybe_finish(); });
}

void Driver::maybe_finish() {
  if (input_closed_ && owed_replies_ == 0) main_thread_.quit();
}

bool Driver::read_input(int fd) {
  char buffer[64 * 1024];
  ssize_t got = 0;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  // EAGAIN means nothing to read yet, so the descriptor stays watched.
  if (got < 0 && errno == EAGAIN) return true;
  // Zero bytes (end of file) or any other error ends the input.
  if (got <= 0) {
    end_input();
    return false;
  }
  pending_input_.append(buffer, static_cast<std::size_t>(got));
  std::size_t start = 0;
  for (std::size_t end; (end = pending_input_.find('\n', start)) != std::string::npos;
       start = end + 1) {
    // This line feed ends a line whose head was already discarded for size; it gets one error
    // reply with id null.
    if (skipping_line_) {
      skipping_line_ = false;
      refuse_too_large();
      continue;
    }
    handle_line(std::string_view(pending_input_).substr(start, end - start));
  }
  pending_input_.erase(0, start);
  // Example: with a limit of N bytes, a remainder of N+1 bytes and no line feed is dropped, and
  // bytes are skipped until the next line feed.
  if (skipping_line_ || pending_input_.size() > commands::kMaxRequestBytes) {
    skipping_line_ = true;
    pending_input_.clear();
  }
  return true;
}

void Driver::refuse_too_large() {
  reply_line("null", commands::plain_error_reply(commands::request_too_large_text()));
}

// A final line without a line feed is still handled as a request.
void Driver::end_input() {
  if (skipping_line_) {
    refuse_too_large();
  } else if (!pending_input_.empty()) {
    handle_line(pending_input_);
  }
  pending_input_.clear();
  input_closed_ = true;
  maybe_finish();
}

void Driver::serve(int fd) { main_thread_.run(fd, [this, fd] { return read_input(fd); }); }

}  // namespace ombrel::headless
