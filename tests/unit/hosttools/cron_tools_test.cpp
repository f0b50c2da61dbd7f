/*
 * Tests the cron tools: single crontab lines, the sectioned listing that the remote script prints,
 * and the list and save commands run against a FakeRemote. Marker lines split the listing into
 * user, system and cron.d sections. Each job becomes an entry whose id carries its section, and
 * the user section also keeps its raw lines. The command tests check the exact shell text and time
 * limits sent to the remote, and how exit codes become errors.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "hosttools/cron_commands.hpp"
#include "hosttools/cron_listing.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/unit/hosttools/fake_remote.hpp"

namespace ombrel::hosttools {
namespace {

using test::FakeRemote;

TEST(CronLine, SchedulesUsersAndCommands) {
  struct Case {
    std::string line;
    bool user_column;
    std::optional<ParsedCronLine> parsed;
  };
  const Case cases[] = {
      {"*/15 * * * *   /usr/bin/backup   --quick", false,
       ParsedCronLine{"*/15 * * * *", "", "/usr/bin/backup --quick", true}},
      {"#*/15 * * * * backup now", false, ParsedCronLine{"*/15 * * * *", "", "backup now", false}},
      {"  # */15 * * * * backup now", false,
       ParsedCronLine{"*/15 * * * *", "", "backup now", false}},
      {"# remove old files every night", false, std::nullopt},
      {"#", false, std::nullopt},
      {"MAILTO=admin", false, std::nullopt},
      {"# PATH = /bin", false, std::nullopt},
      {"@REBOOT run me", false, ParsedCronLine{"@REBOOT", "", "run me", true}},
      {"@daily", false, std::nullopt},
      {"@often x", false, std::nullopt},
      {"@daily root job", true, ParsedCronLine{"@daily", "root", "job", true}},
      {"@daily root", true, std::nullopt},
      {"0 3 * * SUN root /bin/weekly", true,
       ParsedCronLine{"0 3 * * SUN", "root", "/bin/weekly", true}},
      {"0 3 * * SUN root", true, std::nullopt},
      {"0-59/5 1,15,30 * JAN-MAR mon-fri cmd", false,
       ParsedCronLine{"0-59/5 1,15,30 * JAN-MAR mon-fri", "", "cmd", true}},
      {"99 * * * * cmd", false, ParsedCronLine{"99 * * * *", "", "cmd", true}},
      {"*/ * * * * cmd", false, std::nullopt},
      {"1,,2 * * * * cmd", false, std::nullopt},
      {"x * * * * cmd", false, std::nullopt},
      {"   ", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cron_line(c.line, c.user_column), c.parsed) << c.line;
  // A single value may be a name or a zero-padded number; a range such as "1-2" is not a single
  // value.
  EXPECT_TRUE(is_cron_value("Sat") && is_cron_value("*") && is_cron_value("007"));
  EXPECT_FALSE(is_cron_value("") || is_cron_value("SATURDAY") || is_cron_value("1-2"));
}

TEST(CronListing, SectionsNumberTheirEntries) {
  const CronListResult result = parse_cron_listing(
      "__CRON_PROBE_OK__\n"
      "__CRON_SECTION_USER__\n"
      "# m h dom mon dow command\n"
      "\n"
      "*/15 * * * * backup now\r\n"
      "__CRON_SECTION_SYSTEM__\n"
      "SHELL=/bin/sh\n"
      "17 * * * * root cd / && run-parts --report /etc/cron.hourly\n"
      "__CRON_SECTION_CROND__:/etc/cron.d/a\n"
      "@hourly root a-job\n"
      "__CRON_SECTION_CROND__:/etc/cron.d/b\n"
      "@daily root b-one\n"
      "not a job\n"
      "@weekly nobody b-two\n"
      "__CRON_SECTION_END__\n"
      "0 0 * * * ignored after the end\n");
  EXPECT_TRUE(result.available);
  // User raw lines keep comments and blank lines, and lose their trailing "\r".
  EXPECT_EQ(result.userRawLines,
            (std::vector<std::string>{"# m h dom mon dow command", "", "*/15 * * * * backup now"}));
  std::vector<std::string> ids;
  for (const CronEntry& entry : result.entries) ids.push_back(entry.id);
  // User ids use the raw line index ("user:2" is the third raw line). System and cron.d ids count
  // only parsed entries in their section, so SHELL= and "not a job" take no number. Lines after
  // the end marker are dropped.
  EXPECT_EQ(ids, (std::vector<std::string>{"user:2", "system:0", "cronD:/etc/cron.d/a:0",
                                           "cronD:/etc/cron.d/b:0", "cronD:/etc/cron.d/b:1"}));
  EXPECT_EQ(
      to_json(result.entries[0]).dump(),
      R"({"id":"user:2","source":"user","sourceFile":null,"lineIndex":2,"user":null,"schedule":"*/15 * * * *","command":"backup now","enabled":true})");
  EXPECT_EQ(
      to_json(result.entries[4]).dump(),
      R"({"id":"cronD:/etc/cron.d/b:1","source":"cronD","sourceFile":"/etc/cron.d/b","lineIndex":null,"user":"nobody","schedule":"@weekly","command":"b-two","enabled":true})");
}

TEST(CronListing, AMarkerLineInACrontabSwitchesTheSection) {
  // A marker padded with spaces still ends the user section, so "@daily b" after it is not a user
  // line.
  const CronListResult result = parse_cron_listing(
      "__CRON_PROBE_OK__\n__CRON_SECTION_USER__\n@daily a\n __CRON_SECTION_END__ \n@daily b\n"
      "__CRON_SECTION_SYSTEM__\n");
  EXPECT_EQ(result.userRawLines, (std::vector<std::string>{"@daily a"}));
  EXPECT_EQ(result.entries.size(), 1u);
}

TEST(CronCommands, AHostWithoutCrontabAnswersUnavailable) {
  Runtime runtime;
  FakeRemote remote;
  remote.answer("__CRON_PROBE_MISSING__\n");
  const auto listed = ombrel::test::run_sync(runtime, list_cron_jobs_with(remote.run()));
  ASSERT_TRUE(listed);
  EXPECT_EQ(
      listed->dump(),
      R"({"probe":{"available":false,"detail":"command -v crontab → not found; cron unavailable"},"entries":[],"userRawLines":[]})");
  // The listing script goes out once with a 20-second limit, and the newline count pins its
  // length.
  EXPECT_EQ(remote.sent[0], (FakeRemote::Sent{std::string(kCronListScript), 20}));
  EXPECT_EQ(std::count(kCronListScript.begin(), kCronListScript.end(), '\n'), 15);
}

TEST(CronCommands, SavingAddsTheFinalLineBreakAndReportsFailures) {
  // A final newline is added before base64 encoding, but empty content is sent as empty.
  EXPECT_EQ(crontab_install_command("@daily x"),
            "printf '%s' '" + base64_encode("@daily x\n") + "' | base64 -d | crontab -");
  EXPECT_EQ(crontab_install_command(""), "printf '%s' '' | base64 -d | crontab -");

  Runtime runtime;
  FakeRemote missing;
  // Exit 127 on the crontab check reports cron.unavailable and stops before any install is sent.
  missing.answer("", 127);
  auto saved = ombrel::test::run_sync(runtime, save_user_crontab_with(missing.run(), "x"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(format_app_error(saved.error()),
            "cron.unavailable: crontab not found on remote (exit=127)");
  EXPECT_EQ(missing.sent.size(), 1u);

  FakeRemote refusing;
  // Here the check succeeds and the install fails; stderr loses its trailing newline in the error
  // text.
  refusing.answer("").answer("", 1, "\"-\":1: bad minute\n");
  saved = ombrel::test::run_sync(runtime, save_user_crontab_with(refusing.run(), "bad"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(format_app_error(saved.error()), "cron.save_failed: exit=1 stderr=\"-\":1: bad minute");
  // The check runs with a 10-second limit, the install with 15.
  EXPECT_EQ(refusing.sent[0], (FakeRemote::Sent{"command -v crontab >/dev/null 2>&1", 10}));
  EXPECT_EQ(refusing.sent[1].limit_secs, 15u);
}

}  // namespace
}  // namespace ombrel::hosttools
