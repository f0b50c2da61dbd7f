#pragma once

// The device side of a serial session: opening and configuring a port, and writing to it
// within a time limit.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "terminal/serial_settings.hpp"

namespace ombrel::terminal {

// Opens `path` without becoming its controlling terminal and without waiting for carrier,
// applies raw mode and `settings`, sets exactly `baud_rate` (a port that cannot run at it is
// refused, never opened at another speed) and flushes both queues. The descriptor is left
// blocking. Failures are the system's text or the speed's refusal.
Result<UniqueFd> open_serial_port(const std::string& path, std::uint32_t baud_rate,
                                  const SerialLineSettings& settings);

// Writes every byte and waits until the port has sent them, all within `limit`: a peer that
// holds the line with flow control must not hold the caller (the main thread) for longer.
// Failures: "timed out" or the system's text.
Result<void> write_serial_within(int fd, std::string_view bytes, std::chrono::milliseconds limit);

}  // namespace ombrel::terminal
