/*
 * Routes the terminal_output_ commands to the flow control of the backend resolved by id.
 * Subscribe fails on an unknown id, but ack and detach return success for one.
 */
#include "terminal/commands.hpp"
#include "terminal/output_backends.hpp"

namespace ombrel::terminal {

Result<void> terminal_output_subscribe(std::string backend_id, std::string consumer_id) {
  auto subscription = resolve_output_backend(backend_id);
  if (!subscription) return unexpected("terminal not found: " + backend_id);
  // Replaces any earlier consumer and clears what was in flight, then wakes the pump through the
  // notifier.
  subscription->subscribe(std::move(consumer_id));
  return {};
}

Result<void> terminal_output_ack(std::string backend_id, std::string consumer_id,
                                 std::uint64_t seq) {
  if (auto subscription = resolve_output_backend(backend_id)) subscription->ack(consumer_id, seq);
  return {};
}

Result<void> terminal_output_detach(std::string backend_id, std::string consumer_id) {
  if (auto subscription = resolve_output_backend(backend_id)) subscription->detach(consumer_id);
  return {};
}

}  // namespace ombrel::terminal
