#pragma once

// The output pump of one terminal backend: a task on the runtime that takes the chunks the
// backend's reader appended to its backlog, gathers them into small batches and emits each
// batch as one "<scheme>://<id>/chunk" event. It always emits; a subscribed consumer only
// paces it (terminal/output_subscription.hpp). A batch held back by a full window is emitted
// by the thread whose acknowledgement (or detach, or reset) makes room, before that call
// returns, so the next batch does not wait for the task's own turn.
//
// How a backend uses it (PTYs and serial ports from a reader thread, SSH shell channels
// from their task):
//   auto pump = start_output_pump(app, "pty://" + id + "/chunk", backlog.subscription());
//   for each read: text = decoder.decode(bytes);
//                  chunk = backlog.append(text) under the backend lock;
//                  write_to_recorders(id, chunk->seq, chunk->data);
//                  if (!pump->send(*chunk)) stop;        // blocks while 16 chunks wait
//   at the end:    backlog.mark_exited(code) under the backend lock;
//                  pump->close_and_wait();               // every chunk event is out
//                  app.emit("<scheme>://" + id + "/exit", code);

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/app_handle.hpp"
#include "terminal/output_chunk.hpp"
#include "terminal/output_subscription.hpp"

namespace ombrel::terminal {

struct PumpLimits {
  std::size_t channel_capacity = 16;
  std::chrono::microseconds batch_window{2000};
  std::size_t batch_max_bytes = 65'536;
  std::size_t batch_max_chunks = 128;
};

class OutputPump {
 public:
  enum class TrySend { kSent, kFull, kEnded };

  virtual ~OutputPump() = default;

  // Hands one chunk to the pump, blocking while the channel is full. False when the pump
  // has ended (the reader should stop).
  virtual bool send(OutputChunk chunk) = 0;
  // The non-blocking form for tasks: on kFull the chunk is left with the caller and
  // `when_room` (if given) is called once, from another thread, when room frees up or the
  // pump ends.
  virtual TrySend try_send(OutputChunk& chunk, std::function<void()> when_room = {}) = 0;
  // Closes the sending side and waits until the pump has emitted its last batch and
  // ended, so an exit event emitted afterwards follows every chunk event.
  virtual void close_and_wait() = 0;
  // The same for tasks, without blocking: `when_ended` runs once, from another thread (or
  // at once when the pump has already ended), after the last batch was emitted.
  virtual void close(std::function<void()> when_ended) = 0;
};

// Spawns the pump task on the application's runtime.
std::shared_ptr<OutputPump> start_output_pump(AppHandle& app, std::string event_name,
                                              std::shared_ptr<OutputSubscription> subscription,
                                              PumpLimits limits = {});

}  // namespace ombrel::terminal
