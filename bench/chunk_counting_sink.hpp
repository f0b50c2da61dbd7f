// Benchmark support: an event sink that counts the text of a terminal's or an exec stream's
// chunk events and notes the exit event, and the output size a run takes from the environment.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "base/event_sink.hpp"
#include "base/json.hpp"

namespace ombrel::bench {

class ChunkCountingSink final : public EventSink {
 public:
  void deliver(std::string_view name, const Json& payload) override {
    if (name.ends_with("/chunk")) {
      // A terminal's output pump sends a list of chunks; an exec stream one chunk at a time.
      std::size_t bytes = 0;
      if (payload.is_array()) {
        for (const Json& chunk : payload) bytes += data_size(chunk);
      } else {
        bytes = data_size(payload);
      }
      bytes_ += bytes;
    } else if (name.ends_with("/exit")) {
      std::lock_guard lock(mutex_);
      exited_ = true;
      done_.notify_all();
    }
  }
  void reset() {
    bytes_ = 0;
    std::lock_guard lock(mutex_);
    exited_ = false;
  }
  bool wait_exit(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [&] { return exited_; });
  }
  std::size_t bytes() const { return bytes_; }

 private:
  static std::size_t data_size(const Json& chunk) {
    return chunk["data"].get_ref<const std::string&>().size();
  }

  std::atomic<std::size_t> bytes_{0};
  std::mutex mutex_;
  std::condition_variable done_;
  bool exited_ = false;
};

// MiB of output named by an environment variable; 2 (the smoke size) when unset.
inline std::size_t output_mib_from_env(const char* variable) {
  const char* env = std::getenv(variable);
  const std::size_t mib = env != nullptr ? std::strtoul(env, nullptr, 10) : 0;
  return mib == 0 ? 2 : mib;
}

}  // namespace ombrel::bench
