#pragma once

// The line settings of a serial open, read from the request's optional values with their
// defaults. Each failure message shows the value as the caller sent it.

#include <cstdint>
#include <optional>
#include <string>

#include "base/app_error.hpp"

namespace ombrel::terminal {

enum class SerialParity { kNone, kOdd, kEven };
enum class SerialFlowControl { kNone, kSoftware, kHardware };

struct SerialLineSettings {
  std::uint8_t data_bits = 8;
  SerialParity parity = SerialParity::kNone;
  std::uint8_t stop_bits = 1;
  SerialFlowControl flow_control = SerialFlowControl::kNone;
};

Result<SerialLineSettings> read_serial_line_settings(
    std::optional<std::uint8_t> data_bits, const std::optional<std::string>& parity,
    std::optional<std::uint8_t> stop_bits, const std::optional<std::string>& flow_control);

}  // namespace ombrel::terminal
