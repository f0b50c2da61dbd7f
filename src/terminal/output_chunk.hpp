#pragma once

// One numbered piece of decoded terminal output, as the backlog keeps it and the pump and
// attach commands send it.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace ombrel::terminal {

struct OutputChunk {
  std::uint64_t seq = 0;
  std::string data;             // valid UTF-8, never empty
  std::uint64_t timestamp = 0;  // ms since the epoch at append time
};

// {"seq", "data", "timestamp"} in that order.
Json output_chunk_to_json(const OutputChunk& chunk);
// A JSON array of chunk objects, oldest first.
Json serialize_output_chunks(const std::vector<OutputChunk>& chunks);

// Wall clock in milliseconds since the epoch; 0 when the clock reads before it.
std::uint64_t wall_clock_ms();

}  // namespace ombrel::terminal
