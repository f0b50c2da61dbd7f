#pragma once

#include <cstdint>
#include <string>

namespace ombrel::ssh {

// One message of a channel, as its user reads it, in arrival order. Data and extended data
// come before the exit status, end of file and close that follow them.
struct ChannelMessage {
  enum class Kind { kData, kExtendedData, kExitStatus, kExitSignal, kEof, kClose };
  Kind kind = Kind::kData;
  std::string data;               // kData, kExtendedData (standard error)
  std::uint32_t exit_status = 0;  // kExitStatus, as sent on the wire
  std::string signal;             // kExitSignal: the signal name without "SIG"
};

}  // namespace ombrel::ssh
