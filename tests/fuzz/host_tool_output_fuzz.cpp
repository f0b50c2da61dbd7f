// Remote host tool output: the metrics reply, ps tables, service listings and cron listings.
// Besides not crashing: a parsed metrics reply is whole, percentages stay in 0..100, parsed
// rows hold no runs of blanks, and a parsed cron line written back parses to itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "hosttools/cron_listing.hpp"
#include "hosttools/metrics_probe.hpp"
#include "hosttools/process_table.hpp"
#include "hosttools/service_listing.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using namespace ombrel::hosttools;

bool has_double_blank(const std::string& text) { return text.find("  ") != std::string::npos; }

// A metrics reply is all or nothing: supported means all eight counters are present, unsupported
// means none are.
void check_metrics(std::string_view text) {
  const auto sample = parse_metrics_reply(text);
  if (!sample) return;
  const bool all = sample->cpuTotal && sample->cpuIdle && sample->memTotal &&
                   sample->memAvailable && sample->diskTotal && sample->diskUsed &&
                   sample->rxBytes && sample->txBytes;
  const bool none = !sample->cpuTotal && !sample->cpuIdle && !sample->memTotal &&
                    !sample->memAvailable && !sample->diskTotal && !sample->diskUsed &&
                    !sample->rxBytes && !sample->txBytes;
  FUZZ_CHECK(sample->supported ? all : none);
  FUZZ_CHECK(!sample->platform.empty());
  if (!sample->supported) return;
  // The min keeps used memory from going below zero when available exceeds total: total 100 and
  // available 150 gives 0 used.
  const Usage memory = usage_from(
      *sample->memTotal - std::min(*sample->memTotal, *sample->memAvailable), sample->memTotal);
  if (memory.percent) FUZZ_CHECK(*memory.percent >= 0 && *memory.percent <= 100);
  // Measured from a zero baseline, so the percentage covers the counters' whole span; an empty
  // result is allowed.
  const auto busy = cpu_percent({0, 0}, {*sample->cpuTotal, *sample->cpuIdle});
  if (busy) FUZZ_CHECK(*busy >= 0 && *busy <= 100);
}

void check_rows(std::string_view text) {
  for (const ProcessEntry& entry : parse_ps_output(text)) {
    FUZZ_CHECK(!entry.user.empty() && !entry.comm.empty() && !has_double_blank(entry.args));
  }
  // The unit listing is read together with the unit-file listing parsed from the same text, and
  // each state must be one of the four words.
  for (const ServiceEntry& entry : parse_unit_listing(text, parse_unit_files(text))) {
    FUZZ_CHECK(!entry.name.empty() && !has_double_blank(entry.description));
    FUZZ_CHECK(entry.state == "running" || entry.state == "failed" || entry.state == "stopped" ||
               entry.state == "unknown");
  }
  for (const ServiceEntry& entry : parse_sysv_listing(text)) FUZZ_CHECK(!entry.name.empty());
}

// Each entry is rebuilt as schedule, optional user and command joined by single spaces, then
// parsed again with the same user flag. lineIndex, when set, must point into userRawLines.
void check_cron(std::string_view text) {
  const CronListResult result = parse_cron_listing(text);
  for (const CronEntry& entry : result.entries) {
    if (entry.lineIndex) FUZZ_CHECK(*entry.lineIndex < result.userRawLines.size());
    const bool has_user = entry.user.has_value();
    const std::string line =
        entry.schedule + " " + (has_user ? *entry.user + " " : "") + entry.command;
    const auto again = parse_cron_line(line, has_user);
    FUZZ_CHECK(again && again->schedule == entry.schedule && again->command == entry.command);
  }
}

}  // namespace

// The same bytes are fed to every parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ombrel::fuzz::as_text(data, size);
  check_metrics(text);
  check_rows(text);
  check_cron(text);
  return 0;
}
