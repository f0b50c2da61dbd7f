/*
 * Builds the JSON objects and arrays for output chunks and reads the wall clock used for chunk
 * timestamps.
 */
#include "terminal/output_chunk.hpp"

#include <chrono>

namespace ombrel::terminal {

Json output_chunk_to_json(const OutputChunk& chunk) {
  Json object = Json::object();
  object["seq"] = chunk.seq;
  object["data"] = chunk.data;
  object["timestamp"] = chunk.timestamp;
  return object;
}

Json serialize_output_chunks(const std::vector<OutputChunk>& chunks) {
  Json array = Json::array();
  for (const OutputChunk& chunk : chunks) array.push_back(output_chunk_to_json(chunk));
  return array;
}

std::uint64_t wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch gives a negative count, which is clamped to 0 instead of wrapping
  // in the unsigned cast.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}  // namespace ombrel::terminal
