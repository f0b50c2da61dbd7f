#pragma once

// The blocking reader thread of a local terminal or a serial port hands each read to its
// backend's feed: decoded text goes into the backlog, to the recorders and to the chunk pump
// (terminal/output_pump.hpp), and the feed ends the backend's output in one place.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/app_handle.hpp"
#include "terminal/output_backend.hpp"
#include "terminal/output_pump.hpp"
#include "terminal/utf8_stream_decoder.hpp"

namespace ombrel::terminal {

class ReaderFeed {
 public:
  // `on_chunk` sees every chunk before the pump does, for backends that also announce raw
  // output.
  ReaderFeed(std::shared_ptr<OutputBackend> backend, std::string backend_id,
             std::shared_ptr<OutputPump> pump,
             std::function<void(const OutputChunk&)> on_chunk = {});

  // False once the pump no longer takes chunks: the reader stops.
  bool deliver(std::string_view bytes);

  // Delivers what the decoder still holds, marks the backlog exited with `code`, waits until
  // the pump emitted its last batch, then emits "<scheme>://<id>/exit".
  void end(AppHandle& app, std::string_view scheme, std::int32_t code);

 private:
  bool deliver_text(std::string text);

  std::shared_ptr<OutputBackend> backend_;
  std::string backend_id_;
  std::shared_ptr<OutputPump> pump_;
  std::function<void(const OutputChunk&)> on_chunk_;
  Utf8StreamDecoder decoder_;
};

}  // namespace ombrel::terminal
