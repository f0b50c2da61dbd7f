/*
 * Builds the shell script a host runs for metrics and reads its reply back into a MetricsSample.
 * parse_metrics_reply checks for the header line, reads the platform and supported fields through
 * parse_metrics_fields, cuts the four marked sections out with split_metrics_sections and hands
 * each to its own parser, which returns a pair of counters. Each step fails with message text that
 * becomes an AppError at the top. The last three functions combine values from two samples:
 * usage_from gives a clamped percentage, counter_rate a per-second rate and cpu_percent the busy
 * share between two /proc/stat readings. Nothing keeps state between calls.
 */
#include "hosttools/metrics_probe.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "hosttools/text_lines.hpp"

namespace ombrel::hosttools {
namespace {

// Must equal the first line the script prints; the parser accepts it on any line of the reply,
// compared after trimming.
constexpr std::string_view kHeader = "__OMBREL_METRICS_V1";

Unexpected<std::string> fail(std::string text) { return unexpected(std::move(text)); }

// Uses the GCC and Clang builtin, which reports wraparound instead of letting the sum wrap, so
// callers can fail with a message.
std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// Ties a marker pair in the script's output to the parser for the text between the markers and to
// the prefix put before that parser's error.
struct ProbeSection {
  std::string_view begin;
  std::string_view end;
  std::string_view failure_prefix;
  Result<CounterPair> (*parse)(std::string_view);
};

// The order matters: parse_metrics_reply reads pairs 0 to 3 as cpu, memory, network and disk, so
// reordering entries here without changing those assignments swaps the sample's fields. The marker
// strings must equal the ones the script prints.
constexpr std::array<ProbeSection, 4> kSections{{
    {"__OMBREL_PROC_STAT_BEGIN", "__OMBREL_PROC_STAT_END",
     "failed to parse /proc/stat: ", parse_proc_stat},
    {"__OMBREL_PROC_MEMINFO_BEGIN", "__OMBREL_PROC_MEMINFO_END",
     "failed to parse /proc/meminfo: ", parse_proc_meminfo},
    {"__OMBREL_PROC_NET_DEV_BEGIN", "__OMBREL_PROC_NET_DEV_END",
     "failed to parse /proc/net/dev: ", parse_proc_net_dev},
    {"__OMBREL_DF_BEGIN", "__OMBREL_DF_END", "failed to parse df output: ", parse_df_output},
}};

AppError as_app_error(const std::string& text) { return parse_app_error(text); }

// The block size named by a df header word such as "1024-blocks", or nothing.
std::optional<std::uint64_t> block_size_of(std::string_view word) {
  const std::string lower = ascii_lower(word);
  constexpr std::string_view kSuffix = "-blocks";
  if (!std::string_view(lower).ends_with(kSuffix)) return std::nullopt;
  const std::string_view size = std::string_view(lower).substr(0, lower.size() - kSuffix.size());
  // The suffix is matched after lowercasing, so "1K-blocks" gives 1024. Any other prefix must be a
  // plain number: "512-blocks" gives 512 and "abc-blocks" gives nothing.
  if (size == "1k" || size == "k") return 1024;
  if (size == "1m" || size == "m") return 1048576;
  return parse_u64(size);
}

bool is_capacity(std::string_view word) {
  // Accepts only df's capacity column: a number followed by '%' and no greater than 100, so "40%"
  // passes and "140%" does not.
  if (!word.ends_with('%')) return false;
  const auto percent = parse_u64(word.substr(0, word.size() - 1));
  return percent && *percent <= 100;
}

}  // namespace

// Runs under set -e, so a failing command stops the script and the later markers never appear,
// which the parser reports as a missing marker. A non-Linux host, or one without readable /proc
// files, gets supported=false and a zero exit. LC_ALL=C and df -P keep df's header and columns in
// the portable layout that parse_df_output scans.
const std::string_view kMetricsProbeScript =
    "set -e\n"
    "platform=$(uname -s 2>/dev/null || printf '%s' 'unknown')\n"
    "printf '%s\\n' '__OMBREL_METRICS_V1'\n"
    "printf 'platform=%s\\n' \"$platform\"\n"
    "if [ \"$platform\" != \"Linux\" ] || [ ! -r /proc/stat ] || [ ! -r /proc/meminfo ] || "
    "[ ! -r /proc/net/dev ]; then\n"
    "    printf '%s\\n' 'supported=false'\n"
    "    exit 0\n"
    "fi\n"
    "printf '%s\\n' 'supported=true'\n"
    "printf '%s\\n' '__OMBREL_PROC_STAT_BEGIN'\n"
    "cat /proc/stat\n"
    "printf '%s\\n' '__OMBREL_PROC_STAT_END'\n"
    "printf '%s\\n' '__OMBREL_PROC_MEMINFO_BEGIN'\n"
    "cat /proc/meminfo\n"
    "printf '%s\\n' '__OMBREL_PROC_MEMINFO_END'\n"
    "printf '%s\\n' '__OMBREL_PROC_NET_DEV_BEGIN'\n"
    "cat /proc/net/dev\n"
    "printf '%s\\n' '__OMBREL_PROC_NET_DEV_END'\n"
    "printf '%s\\n' '__OMBREL_DF_BEGIN'\n"
    "LC_ALL=C df -P /\n"
    "printf '%s\\n' '__OMBREL_DF_END'\n";

Expected<MetricsSample, AppError> parse_metrics_reply(std::string_view reply) {
  const auto lines = reply_lines(reply);
  // The header is searched for rather than required first, so text printed ahead of it does not
  // break parsing.
  if (std::none_of(lines.begin(), lines.end(),
                   [](std::string_view line) { return trimmed(line) == kHeader; })) {
    return unexpected(as_app_error("missing remote metrics protocol header"));
  }
  auto platform_value = parse_metrics_fields(reply, "platform");
  if (!platform_value) return unexpected(as_app_error(platform_value.error()));
  const std::string platform = ascii_lower(*platform_value);
  auto supported = parse_metrics_fields(reply, "supported");
  if (!supported) return unexpected(as_app_error(supported.error()));

  MetricsSample sample;
  // An unsupported host is a valid answer, not an error: the sample keeps supported false and no
  // counters, with "unknown" in place of an empty platform.
  if (*supported == "false") {
    sample.platform = platform.empty() ? "unknown" : platform;
    return sample;
  }
  if (*supported != "true") {
    return unexpected(as_app_error("invalid remote metrics supported value: " + *supported));
  }
  // The platform was lowercased, so "Linux" from uname matches here; supported=true from any other
  // platform is a protocol error.
  if (platform != "linux") {
    return unexpected(
        as_app_error("remote metrics reported supported=true for platform " + platform));
  }
  // All four sections are cut out before any is parsed, so a missing marker anywhere is reported
  // ahead of a parse failure in an earlier section.
  std::array<std::string, kSections.size()> bodies;
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    auto body = split_metrics_sections(reply, kSections[i].begin, kSections[i].end);
    if (!body) return unexpected(as_app_error(body.error()));
    bodies[i] = std::move(*body);
  }
  std::array<CounterPair, kSections.size()> pairs;
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    auto pair = kSections[i].parse(bodies[i]);
    if (!pair) {
      return unexpected(as_app_error(std::string(kSections[i].failure_prefix) +
                                     format_app_error(parse_app_error(pair.error()))));
    }
    pairs[i] = *pair;
  }
  // Each pair follows its parser's order: total and idle, total and available, received and
  // transmitted, total and used.
  sample.cpuTotal = pairs[0].first;
  sample.cpuIdle = pairs[0].second;
  sample.memTotal = pairs[1].first;
  sample.memAvailable = pairs[1].second;
  sample.rxBytes = pairs[2].first;
  sample.txBytes = pairs[2].second;
  sample.diskTotal = pairs[3].first;
  sample.diskUsed = pairs[3].second;
  sample.platform = platform;
  sample.supported = true;
  return sample;
}

Result<std::string> parse_metrics_fields(std::string_view reply, std::string_view key) {
  std::optional<std::string> value;
  for (std::string_view line : reply_lines(reply)) {
    line = trimmed(line);
    // A line matches only when the key is followed directly by '=', so "supported" does not match
    // a "supportedX=" line. The value is trimmed and may be empty.
    if (!line.starts_with(key) || line.substr(key.size()).substr(0, 1) != "=") continue;
    // Every line of the reply is checked, section bodies included, so a second match anywhere
    // fails instead of overriding the first.
    if (value) return fail("duplicate remote metrics field: " + std::string(key));
    value = std::string(trimmed(line.substr(key.size() + 1)));
  }
  if (!value) return fail("missing remote metrics field: " + std::string(key));
  return *value;
}

Result<std::string> split_metrics_sections(std::string_view reply, std::string_view begin,
                                           std::string_view end) {
  // Returns the body of the first complete section. Markers are compared trimmed, but body lines
  // are kept as they are apart from trailing carriage returns. They are joined with '\n' and no
  // trailing newline, and an empty section gives an empty string.
  bool inside = false;
  std::string body;
  bool first = true;
  for (std::string_view line : reply_lines(reply)) {
    const std::string_view test = trimmed(line);
    if (test == begin) {
      // A second start marker before the end marker is an error; nothing after the first end
      // marker is looked at.
      if (inside) return fail("duplicate remote metrics marker: " + std::string(begin));
      inside = true;
      continue;
    }
    if (test == end) {
      if (!inside) return fail("remote metrics end marker without start: " + std::string(end));
      return body;
    }
    if (!inside) continue;
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (!first) body += '\n';
    body += line;
    first = false;
  }
  if (inside) return fail("missing remote metrics end marker: " + std::string(end));
  return fail("missing remote metrics start marker: " + std::string(begin));
}

// Reads only the aggregate "cpu" line; per-core lines such as "cpu0" have a different first word
// and are skipped.
Result<CounterPair> parse_proc_stat(std::string_view body) {
  for (std::string_view line : reply_lines(body)) {
    const auto words = words_of(line);
    if (words.empty() || words[0] != "cpu") continue;
    std::vector<std::uint64_t> numbers;
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto number = parse_u64(words[i]);
      if (!number) {
        return fail("invalid cpu field " + std::to_string(i) + ": " + std::string(words[i]));
      }
      numbers.push_back(*number);
    }
    // Idle and iowait are the fourth and fifth numbers of the standard layout, so fewer than five
    // cannot give an idle figure.
    if (numbers.size() < 5) {
      return fail("aggregate cpu line has " + std::to_string(numbers.size()) +
                  " fields; expected at least 5");
    }
    std::uint64_t total = 0;
    // The total sums at most the first eight numbers. For "cpu 10 0 5 80 5 0 0 0 0 0" the total is
    // 100 and idle, the fourth plus fifth, is 85.
    for (std::size_t i = 0; i < std::min<std::size_t>(numbers.size(), 8); ++i) {
      const auto sum = checked_add(total, numbers[i]);
      if (!sum) return fail("cpu total overflow");
      total = *sum;
    }
    const auto idle = checked_add(numbers[3], numbers[4]);
    if (!idle) return fail("cpu idle overflow");
    return CounterPair{total, *idle};
  }
  return fail("missing aggregate cpu line");
}

Result<CounterPair> parse_proc_meminfo(std::string_view body) {
  // Only these keys are collected, and only a repeat of one of them fails; repeats of other keys
  // are ignored.
  static constexpr std::array<std::string_view, 7> kKept{
      "MemTotal", "MemAvailable", "MemFree", "Buffers", "Cached", "SReclaimable", "Shmem"};
  std::map<std::string, std::string, std::less<>> fields;
  for (std::string_view line : reply_lines(body)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, colon));
    if (std::find(kKept.begin(), kKept.end(), key) == kKept.end()) continue;
    if (!fields.emplace(std::string(key), std::string(trimmed(line.substr(colon + 1)))).second) {
      return fail("duplicate /proc/meminfo field: " + std::string(key));
    }
  }
  const auto total_text = fields.find("MemTotal");
  if (total_text == fields.end()) return fail("missing MemTotal");
  auto total = parse_size_with_unit(total_text->second, "MemTotal");
  if (!total) return fail(total.error());
  // MemAvailable is used directly when present. Without it, available is MemFree + Buffers +
  // Cached + SReclaimable - Shmem, and all five must exist: 100, 20, 300, 30 and 50 kB give 400
  // kB, or 409600 bytes.
  if (auto available = fields.find("MemAvailable"); available != fields.end()) {
    auto bytes = parse_size_with_unit(available->second, "MemAvailable");
    if (!bytes) return fail(bytes.error());
    return CounterPair{*total, *bytes};
  }
  std::uint64_t sum = 0;
  for (std::string_view key : {"MemFree", "Buffers", "Cached", "SReclaimable"}) {
    const auto text = fields.find(key);
    if (text == fields.end()) {
      return fail("missing " + std::string(key) + " for MemAvailable fallback");
    }
    auto bytes = parse_size_with_unit(text->second, key);
    if (!bytes) return fail(bytes.error());
    const auto added = checked_add(sum, *bytes);
    if (!added) return fail("MemAvailable fallback overflow");
    sum = *added;
  }
  const auto shmem_text = fields.find("Shmem");
  if (shmem_text == fields.end()) return fail("missing Shmem for MemAvailable fallback");
  auto shmem = parse_size_with_unit(shmem_text->second, "Shmem");
  if (!shmem) return fail(shmem.error());
  // A Shmem larger than the sum fails rather than wrapping the unsigned subtraction.
  if (*shmem > sum) return fail("MemAvailable fallback is negative");
  return CounterPair{*total, sum - *shmem};
}

Result<std::uint64_t> parse_size_with_unit(std::string_view value, std::string_view name) {
  const auto words = words_of(value);
  if (words.empty()) return fail("missing value for " + std::string(name));
  const auto number = parse_u64(words[0]);
  if (!number) {
    return fail("invalid value for " + std::string(name) + ": " + std::string(words[0]));
  }
  // A value with no unit is bytes. "kB" is read as 1024 like "KiB", so "16384 kB" gives 16777216
  // bytes; lowercasing makes the case of the unit irrelevant.
  const std::string unit = words.size() > 1 ? ascii_lower(words[1]) : "b";
  std::uint64_t multiplier = 0;
  if (unit == "b") {
    multiplier = 1;
  } else if (unit == "kb" || unit == "kib") {
    multiplier = 1024;
  } else if (unit == "mb" || unit == "mib") {
    multiplier = 1048576;
  } else if (unit == "gb" || unit == "gib") {
    multiplier = 1073741824;
  } else if (unit == "tb" || unit == "tib") {
    multiplier = 1099511627776;
  } else {
    return fail("unsupported unit for " + std::string(name) + ": " + unit);
  }
  const auto bytes = checked_mul(*number, multiplier);
  if (!bytes) return fail("value overflow for " + std::string(name));
  return *bytes;
}

Result<CounterPair> parse_proc_net_dev(std::string_view body) {
  std::uint64_t received = 0;
  std::uint64_t transmitted = 0;
  bool any = false;
  // Counts every line, skipped ones included, so messages give the line's position in the section
  // body.
  std::size_t number = 0;
  for (std::string_view line : reply_lines(body)) {
    ++number;
    const std::string_view test = trimmed(line);
    // Skips the two header lines that /proc/net/dev begins with, and blank lines.
    if (test.empty() || test.starts_with("Inter-") ||
        (test.starts_with("face") && test.find('|') != std::string_view::npos)) {
      continue;
    }
    // The last colon separates the name from the counters, so a name that itself holds a colon
    // stays whole.
    const std::size_t colon = line.rfind(':');
    if (colon == std::string_view::npos) {
      return fail("invalid /proc/net/dev line " + std::to_string(number) + ": " +
                  std::string(test));
    }
    const std::string name(trimmed(line.substr(0, colon)));
    if (name.empty()) {
      return fail("missing interface name on /proc/net/dev line " + std::to_string(number));
    }
    // In the standard layout counter 0 is received bytes and counter 8 transmitted bytes, so at
    // least nine are needed.
    const auto counters = words_of(line.substr(colon + 1));
    if (counters.size() < 9) {
      return fail("/proc/net/dev interface " + name + " has " + std::to_string(counters.size()) +
                  " fields; expected at least 9");
    }
    const auto rx = parse_u64(counters[0]);
    if (!rx) return fail("invalid receive bytes for interface " + name);
    const auto tx = parse_u64(counters[8]);
    if (!tx) return fail("invalid transmit bytes for interface " + name);
    // Loopback still counts as an interface found but adds nothing to the totals, so a host with
    // only "lo" reports zero traffic instead of failing.
    any = true;
    if (name == "lo") continue;
    const auto rx_sum = checked_add(received, *rx);
    if (!rx_sum) return fail("network receive total overflow");
    const auto tx_sum = checked_add(transmitted, *tx);
    if (!tx_sum) return fail("network transmit total overflow");
    received = *rx_sum;
    transmitted = *tx_sum;
  }
  if (!any) return fail("no interfaces found in /proc/net/dev");
  return CounterPair{received, transmitted};
}

Result<CounterPair> parse_df_output(std::string_view body) {
  // df -P defaults to 1024-byte blocks. A header word ending in "-blocks" overrides that, and one
  // whose size can't be read leaves the current value.
  std::uint64_t block_size = 1024;
  for (std::string_view line : reply_lines(body)) {
    const auto words = words_of(line);
    for (std::string_view word : words) {
      if (!ascii_lower(word).ends_with("-blocks")) continue;
      if (const auto size = block_size_of(word)) block_size = *size;
      break;
    }
    if (words.size() < 4) continue;
    // Looks for any four adjacent words reading as total, used, available and a capacity
    // percentage, so the filesystem name may span several words. "/dev/sda1 1000 400 600 40% /"
    // gives 1024000 total and 409600 used bytes; the first matching line wins.
    for (std::size_t i = 0; i + 4 <= words.size(); ++i) {
      const auto total = parse_u64(words[i]);
      const auto used = parse_u64(words[i + 1]);
      if (!total || !used || !parse_u64(words[i + 2]) || !is_capacity(words[i + 3])) continue;
      const auto total_bytes = checked_mul(*total, block_size);
      if (!total_bytes) return fail("disk total overflow");
      const auto used_bytes = checked_mul(*used, block_size);
      if (!used_bytes) return fail("disk used overflow");
      return CounterPair{*total_bytes, *used_bytes};
    }
  }
  return fail("missing valid `df -P /` data line");
}

// Percent is set only when both values exist and total is nonzero, and it is clamped to 0..100: 3
// of 4 gives 75, and 5 of 4 gives 100.
Usage usage_from(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total) {
  Usage usage{used, total, std::nullopt};
  if (used && total && *total != 0) {
    const double percent = static_cast<double>(*used) / static_cast<double>(*total) * 100.0;
    usage.percent = std::min(100.0, std::max(0.0, percent));
  }
  return usage;
}

std::optional<double> counter_rate(std::optional<std::uint64_t> previous,
                                   std::optional<std::uint64_t> current, double seconds) {
  // A counter that went backwards gives no rate rather than a wrapped difference. Otherwise, 1000
  // then 4000 over 1.5 seconds gives 2000 per second.
  if (!std::isfinite(seconds) || seconds <= 0 || !previous || !current || *current < *previous) {
    return std::nullopt;
  }
  return static_cast<double>(*current - *previous) / seconds;
}

std::optional<double> cpu_percent(CounterPair previous, CounterPair current) {
  const auto [total0, idle0] = previous;
  const auto [total1, idle1] = current;
  // No result when either counter went backwards or the total did not move. From (1000, 800) to
  // (1200, 900), 200 ticks passed with 100 idle, giving 50 percent busy.
  if (total1 < total0 || idle1 < idle0 || total1 == total0) return std::nullopt;
  const std::uint64_t total = total1 - total0;
  const std::uint64_t idle = idle1 - idle0;
  // Idle growing faster than the total would make the busy share negative, so it is refused.
  if (idle > total) return std::nullopt;
  return static_cast<double>(total - idle) / static_cast<double>(total) * 100.0;
}

}  // namespace ombrel::hosttools
