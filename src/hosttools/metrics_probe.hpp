#pragma once

// The metrics probe: one fixed POSIX shell script sent as an exec request, and the pure
// readers that turn its reply into a MetricsSample and two samples into percentages and
// rates. No I/O and no state; running the script belongs to the host monitor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/app_error.hpp"

namespace ombrel::hosttools {

// 714 bytes; tests/fixtures/hosttools/metrics_probe.sh is its golden copy.
extern const std::string_view kMetricsProbeScript;

struct MetricsSample {
  std::optional<std::uint64_t> cpuTotal;
  std::optional<std::uint64_t> cpuIdle;
  std::optional<std::uint64_t> memTotal;
  std::optional<std::uint64_t> memAvailable;
  std::optional<std::uint64_t> diskTotal;
  std::optional<std::uint64_t> diskUsed;
  std::optional<std::uint64_t> rxBytes;
  std::optional<std::uint64_t> txBytes;
  std::string platform;
  bool supported = false;
  friend bool operator==(const MetricsSample&, const MetricsSample&) = default;
};

using CounterPair = std::pair<std::uint64_t, std::uint64_t>;

Expected<MetricsSample, AppError> parse_metrics_reply(std::string_view reply);

// The parts, each failing with its message text (no error code).
Result<std::string> parse_metrics_fields(std::string_view reply, std::string_view key);
Result<std::string> split_metrics_sections(std::string_view reply, std::string_view begin,
                                           std::string_view end);
Result<CounterPair> parse_proc_stat(std::string_view body);     // total, idle
Result<CounterPair> parse_proc_meminfo(std::string_view body);  // total, available
Result<CounterPair> parse_proc_net_dev(std::string_view body);  // received, transmitted
Result<CounterPair> parse_df_output(std::string_view body);     // total, used
Result<std::uint64_t> parse_size_with_unit(std::string_view value, std::string_view name);

struct Usage {
  std::optional<std::uint64_t> used;
  std::optional<std::uint64_t> total;
  std::optional<double> percent;
  friend bool operator==(const Usage&, const Usage&) = default;
};

Usage usage_from(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total);
std::optional<double> counter_rate(std::optional<std::uint64_t> previous,
                                   std::optional<std::uint64_t> current, double seconds);
std::optional<double> cpu_percent(CounterPair previous, CounterPair current);

}  // namespace ombrel::hosttools
