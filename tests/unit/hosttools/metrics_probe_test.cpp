/*
 * Tests the parser for the metrics probe reply. The reply holds a protocol header, platform and
 * supported fields, and four marked sections with /proc/stat, /proc/meminfo, /proc/net/dev and df
 * output. The parser finds the reply past any banner, splits each section out between its markers
 * and hands it to its own parser, whose message is then wrapped with the section's name. The later
 * tests cover the pieces on their own: the size units, df parsing, and the helpers that turn two
 * samples into rates and percentages without going out of range.
 */
#include "hosttools/metrics_probe.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace ombrel::hosttools {
namespace {

// The aggregate cpu line has ten numbers. The cpu0 line after it is per core and does not feed the
// totals.
const std::string kStat = "cpu  10 0 5 100 2 0 0 0 7 7\ncpu0 10 0 5 100 2 0 0 0 7 7\nintr 1";
const std::string kMeminfo = "MemTotal:       2048 kB\nMemFree:  10 kB\nMemAvailable:   1024 kB";
const std::string kNetDev =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n"
    "    lo: 500 5 0 0 0 0 0 0 600 6 0 0 0 0 0 0\n"
    "  eth0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n"
    "  eth1: 1 1 0 0 0 0 0 0 2 2 0 0 0 0 0 0";
// Blocks are 1024 bytes here, as the header says.
const std::string kDf =
    "Filesystem     1024-blocks    Used Available Capacity Mounted on\n"
    "/dev/sda1          1000     250       750      25% /";

// Wraps a body in the BEGIN and END markers named after the section.
std::string section(const std::string& name, const std::string& body) {
  return "__OMBREL_" + name + "_BEGIN\n" + body + "\n__OMBREL_" + name + "_END\n";
}

// Builds a well-formed supported reply. Each argument replaces one section body, so a case can
// break exactly one part.
std::string reply(const std::string& stat = kStat, const std::string& meminfo = kMeminfo,
                  const std::string& net = kNetDev, const std::string& df = kDf) {
  return "__OMBREL_METRICS_V1\nplatform=Linux\nsupported=true\n" + section("PROC_STAT", stat) +
         section("PROC_MEMINFO", meminfo) + section("PROC_NET_DEV", net) + section("DF", df);
}

// Returns "parsed" on success so a failed comparison shows what happened, and checks that every
// failure uses the fallback code.
std::string error_detail(const Expected<MetricsSample, AppError>& parsed) {
  if (parsed) return "parsed";
  EXPECT_EQ(parsed.error().code, ErrorCode::kErrorFallback);
  return parsed.error().detail.value_or("");
}

TEST(MetricsProbe, ScriptIsTheGoldenCopyByteForByte) {
  std::ifstream golden(
      std::string(OMBREL_SOURCE_DIR) + "/tests/fixtures/hosttools/metrics_probe.sh",
      std::ios::binary);
  ASSERT_TRUE(golden);
  std::stringstream bytes;
  bytes << golden.rdbuf();
  // The script must equal the fixture file exactly, and its length is pinned as well.
  EXPECT_EQ(kMetricsProbeScript.size(), 714u);
  EXPECT_EQ(std::string(kMetricsProbeScript), bytes.str());
}

TEST(MetricsProbe, ASupportedReplyGivesAllEightFigures) {
  // A banner line ending in CRLF before the header is skipped.
  const auto parsed = parse_metrics_reply("Welcome banner\r\n" + reply());
  ASSERT_TRUE(parsed) << error_detail(parsed);
  const MetricsSample& s = *parsed;
  EXPECT_TRUE(s.supported);
  EXPECT_EQ(s.platform, "linux");
  EXPECT_EQ(s.cpuTotal, 117u);  // ten numbers: only the first eight are summed
  // Idle is idle plus iowait: 100 + 2 = 102.
  EXPECT_EQ(s.cpuIdle, 102u);
  // A kB is 1024 bytes: 2048 × 1024 = 2097152 and 1024 × 1024 = 1048576.
  EXPECT_EQ(s.memTotal, 2097152u);
  EXPECT_EQ(s.memAvailable, 1048576u);
  // rx sums eth0 and eth1: 1000 + 1 = 1001. tx likewise: 2000 + 2 = 2002.
  EXPECT_EQ(s.rxBytes, 1001u);  // lo never counts
  EXPECT_EQ(s.txBytes, 2002u);
  // df block counts are multiplied by the 1024-byte block size: 1000 × 1024 and 250 × 1024.
  EXPECT_EQ(s.diskTotal, 1024000u);
  EXPECT_EQ(s.diskUsed, 256000u);
}

TEST(MetricsProbe, UnsupportedHostsNameTheirPlatform) {
  struct Case {
    std::string platform;
    std::string expected;
  };
  // The platform is lowercased, and an empty one reads "unknown". An unsupported reply needs no
  // sections and leaves every figure empty.
  for (const Case& c : {Case{"Darwin", "darwin"}, Case{"", "unknown"}}) {
    const auto parsed =
        parse_metrics_reply("__OMBREL_METRICS_V1\nplatform=" + c.platform + "\nsupported=false\n");
    ASSERT_TRUE(parsed) << c.platform;
    EXPECT_FALSE(parsed->supported);
    EXPECT_EQ(parsed->platform, c.expected);
    EXPECT_FALSE(parsed->cpuTotal || parsed->memTotal || parsed->diskTotal || parsed->rxBytes);
  }
}

TEST(MetricsProbe, MalformedRepliesFailWithTheirMessage) {
  const std::string good = reply();
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string reply;
    std::string detail;
  };
  // Each case breaks one thing in a good reply. A section parser's message is kept whole,
  // including its own error.fallback code, behind a prefix naming what was parsed.
  // 18446744073709551615 is the largest 64-bit value, so adding 1 overflows the cpu total.
  // 18014398509481984 kB times 1024 needs more than 64 bits.
  const Case cases[] = {
      {replace("__OMBREL_METRICS_V1\n", ""), "missing remote metrics protocol header"},
      {replace("supported=true", "supported=TRUE"), "invalid remote metrics supported value: TRUE"},
      {replace("platform=Linux\n", ""), "missing remote metrics field: platform"},
      {replace("platform=Linux", "platform=Darwin"),
       "remote metrics reported supported=true for platform darwin"},
      // A field line inside a section body still counts as a field.
      {reply("cpu 1 2 3 4 5\nplatform=x"), "duplicate remote metrics field: platform"},
      {reply("cpu 1 2 3 4 5\n__OMBREL_PROC_STAT_BEGIN"),
       "duplicate remote metrics marker: __OMBREL_PROC_STAT_BEGIN"},
      {replace("__OMBREL_DF_END\n", ""), "missing remote metrics end marker: __OMBREL_DF_END"},
      {replace("__OMBREL_DF_BEGIN\n", ""),
       "remote metrics end marker without start: __OMBREL_DF_END"},
      {reply("cpu 1 2 3 4"),
       "failed to parse /proc/stat: error.fallback: aggregate cpu line has 4 fields; expected at "
       "least 5"},
      {reply("cpu 1 2 -3 4 5"),
       "failed to parse /proc/stat: error.fallback: invalid cpu field 3: -3"},
      {reply("cpu0 1 2 3 4 5"),
       "failed to parse /proc/stat: error.fallback: missing aggregate cpu line"},
      {reply("cpu 18446744073709551615 1 0 0 0"),
       "failed to parse /proc/stat: error.fallback: cpu total overflow"},
      {reply(kStat, "MemTotal: 1 pages"),
       "failed to parse /proc/meminfo: error.fallback: unsupported unit for MemTotal: pages"},
      {reply(kStat, "MemTotal: 1 kB\nMemTotal: 1 kB"),
       "failed to parse /proc/meminfo: error.fallback: duplicate /proc/meminfo field: MemTotal"},
      {reply(kStat, "MemTotal: 1 kB\nMemFree: 1 kB\nCached: 1 kB\nSReclaimable: 1 kB\nShmem: 0 kB"),
       "failed to parse /proc/meminfo: error.fallback: missing Buffers for MemAvailable fallback"},
      {reply(kStat, "MemTotal: 18014398509481984 kB"),
       "failed to parse /proc/meminfo: error.fallback: value overflow for MemTotal"},
      {reply(kStat, kMeminfo, "eth0: 1 2 3"),
       "failed to parse /proc/net/dev: error.fallback: /proc/net/dev interface eth0 has 3 fields; "
       "expected at least 9"},
      {reply(kStat, kMeminfo, "lo: x 0 0 0 0 0 0 0 1"),
       "failed to parse /proc/net/dev: error.fallback: invalid receive bytes for interface lo"},
      {reply(kStat, kMeminfo, "\nbogus line"),
       "failed to parse /proc/net/dev: error.fallback: invalid /proc/net/dev line 2: bogus line"},
      {reply(kStat, kMeminfo, kNetDev.substr(0, kNetDev.find("    lo"))),
       "failed to parse /proc/net/dev: error.fallback: no interfaces found in /proc/net/dev"},
      {reply(kStat, kMeminfo, kNetDev, "/dev/sda1 1000 250 750 101% /"),
       "failed to parse df output: error.fallback: missing valid `df -P /` data line"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_detail(parse_metrics_reply(c.reply)), c.detail);
}

TEST(MetricsProbe, OnlyTheFirstCompleteSectionCounts) {
  // Only the first BEGIN..END pair is used. A trailing "\r" is dropped from each line while spaces
  // stay, giving "a\n b ".
  EXPECT_EQ(*split_metrics_sections("B\na\r\r\n b \nE\nB\nc\nE\n", "B", "E"), "a\n b ");
  // Markers with nothing between them give an empty body, not an error.
  EXPECT_EQ(*split_metrics_sections("B\nE", "B", "E"), "");
  EXPECT_EQ(split_metrics_sections("x", "B", "E").error(),
            "missing remote metrics start marker: B");
}

TEST(MetricsProbe, MeminfoFallsBackWithoutMemAvailable) {
  // Without MemAvailable, available is MemFree + Buffers + Cached + SReclaimable − Shmem = 10 + 5
  // + 20 + 5 − 15 = 25 kB.
  const auto pair = parse_proc_meminfo(
      "MemTotal: 100 kB\nMemFree: 10 kB\nBuffers: 5 kB\nCached: 20 kB\nSReclaimable: 5 kB\n"
      "Shmem: 15 kB\nHugePages_Total: 0");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->second, 25u * 1024);
  // 1 + 0 + 0 + 0 − 2 falls below zero, which is an error rather than zero; values without a unit
  // are accepted here.
  EXPECT_EQ(parse_proc_meminfo("MemTotal: 1\nMemFree: 1\nBuffers: 0\nCached: 0\nSReclaimable: 0\n"
                               "Shmem: 2")
                .error(),
            "MemAvailable fallback is negative");
  // Buffers is not needed when MemAvailable is there.
  EXPECT_TRUE(parse_proc_meminfo("MemTotal: 1\nMemAvailable: 1"));
}

TEST(MetricsProbe, SizesAreBinaryMultiples) {
  struct Case {
    const char* value;
    std::uint64_t bytes;
  };
  // Units are binary and case-insensitive, a leading + is allowed, a bare number is bytes and
  // trailing words are ignored. For example, 3 MB is 3 × 1024² = 3145728.
  for (const Case& c : {Case{"2048 kB", 2097152}, Case{"3 MB", 3145728}, Case{"+1 GiB", 1073741824},
                        Case{"7", 7}, Case{"1 tb extra", 1099511627776}}) {
    const auto bytes = parse_size_with_unit(c.value, "X");
    ASSERT_TRUE(bytes) << c.value;
    EXPECT_EQ(*bytes, c.bytes) << c.value;
  }
  EXPECT_EQ(parse_size_with_unit("", "X").error(), "missing value for X");
  // Fractions are rejected, and the error names the field passed in.
  EXPECT_EQ(parse_size_with_unit("1.5 kB", "X").error(), "invalid value for X: 1.5");
}

TEST(MetricsProbe, DfFindsTheDataLineAndItsBlockSize) {
  // The numbers on the line after a long device name; a later header sets the block size.
  EXPECT_EQ(*parse_df_output("Filesystem 512-blocks Used Available Capacity Mounted on\n"
                             "/dev/mapper/very-long-name\n   100 40 60 40% /"),
            (CounterPair{51200, 20480}));
  // "1M-blocks" sets 1 MiB blocks, and a device name may contain spaces: 3 × 1048576 and 1 ×
  // 1048576. Above, 512-byte blocks gave 100 × 512 = 51200.
  EXPECT_EQ(*parse_df_output("F 1M-blocks U A C M\nmy disk 3 1 2 33% /"),
            (CounterPair{3145728, 1048576}));
  // A block count at the 64-bit maximum overflows the disk total.
  EXPECT_EQ(parse_df_output("x 18446744073709551615 1 1 1% /").error(), "disk total overflow");
}

TEST(MetricsProbe, RatesAndPercentagesStayInRange) {
  // 50 of 200 is 25%; used above total is clamped to 100%.
  EXPECT_EQ(usage_from(50, 200).percent, 25.0);
  EXPECT_EQ(usage_from(300, 200).percent, 100.0);
  // A zero total or an unknown used value gives no percentage.
  EXPECT_FALSE(usage_from(1, 0).percent);
  EXPECT_FALSE(usage_from(std::nullopt, 10).percent);

  // (400 − 100) / 1.5 s = 200 per second. A zero, infinite or unknown input gives no rate.
  EXPECT_EQ(counter_rate(100, 400, 1.5), 200.0);
  EXPECT_FALSE(counter_rate(400, 100, 1.5));  // a counter that went down
  EXPECT_FALSE(counter_rate(1, 2, 0));
  EXPECT_FALSE(counter_rate(1, 2, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(counter_rate(std::nullopt, 2, 1));

  // This is the busy share of the deltas: total 100, idle 25, so (100 − 25) / 100 = 75%. A zero or
  // negative total delta gives nothing.
  EXPECT_EQ(cpu_percent({100, 50}, {200, 75}), 75.0);
  EXPECT_FALSE(cpu_percent({100, 50}, {100, 50}));
  EXPECT_FALSE(cpu_percent({100, 50}, {90, 60}));
  EXPECT_FALSE(cpu_percent({100, 50}, {110, 70}));  // idle grew more than the total
}

}  // namespace
}  // namespace ombrel::hosttools
