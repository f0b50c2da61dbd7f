/*
 * Turns raw reads into backlog chunks: bytes are decoded to UTF-8 text, appended to the backend's
 * backlog under its mutex, then handed to the optional callback, the recorders and the pump, in
 * that order. end flushes the decoder first, so the last text precedes the exit mark and the exit
 * event.
 */
#include "terminal/reader_feed.hpp"

#include <mutex>
#include <optional>

#include "terminal/recorder.hpp"

namespace ombrel::terminal {

ReaderFeed::ReaderFeed(std::shared_ptr<OutputBackend> backend, std::string backend_id,
                       std::shared_ptr<OutputPump> pump,
                       std::function<void(const OutputChunk&)> on_chunk)
    : backend_(std::move(backend)),
      backend_id_(std::move(backend_id)),
      pump_(std::move(pump)),
      on_chunk_(std::move(on_chunk)) {}

bool ReaderFeed::deliver(std::string_view bytes) {
  std::string text = decoder_.decode(bytes);
  // An empty decode, such as a split multi-byte sequence still held, counts as success.
  return text.empty() || deliver_text(std::move(text));
}

bool ReaderFeed::deliver_text(std::string text) {
  std::optional<OutputChunk> chunk;
  {
    std::lock_guard lock(backend_->backend_mutex());
    chunk = backend_->backlog().append(std::move(text));
  }
  // When the backlog yields no chunk, nothing is sent and the reader goes on.
  if (!chunk) return true;
  if (on_chunk_) on_chunk_(*chunk);
  write_to_recorders(backend_id_, chunk->seq, chunk->data);
  return pump_->send(std::move(*chunk));
}

void ReaderFeed::end(AppHandle& app, std::string_view scheme, std::int32_t code) {
  // The result is ignored because the output is ending anyway.
  if (std::string rest = decoder_.finish(); !rest.empty()) deliver_text(std::move(rest));
  {
    std::lock_guard lock(backend_->backend_mutex());
    backend_->backlog().mark_exited(code);
  }
  pump_->close_and_wait();
  app.emit(std::string(scheme) + "://" + backend_id_ + "/exit", code);
}

}  // namespace ombrel::terminal
