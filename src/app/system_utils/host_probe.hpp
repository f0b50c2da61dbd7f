#pragma once

// host_probe: a timed TCP reachability check. Every failure is a word in the result.

#include <chrono>
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::app {

struct HostProbeResult {
  std::string host;
  std::uint16_t port = 0;
  bool ok = false;
  std::uint64_t latency_ms = 0;
  std::string error;  // "" when ok
  friend bool operator==(const HostProbeResult&, const HostProbeResult&) = default;
};
void to_json(Json& out, const HostProbeResult& result);

inline constexpr std::uint64_t kProbeMinimumMs = 100;
inline constexpr std::uint64_t kProbeMaximumMs = 30'000;

// The probe's error word for a failed connection or resolution.
std::string probe_error_word(const std::error_code& error);

asio::awaitable<HostProbeResult> probe_host(std::string host, std::uint16_t port,
                                            std::uint64_t timeout_ms);

// The command; it never fails.
asio::awaitable<Expected<HostProbeResult, AppError>> host_probe(std::string host,
                                                                std::uint16_t port,
                                                                std::uint64_t timeout_ms);

}  // namespace ombrel::app
