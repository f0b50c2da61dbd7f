/*
 * Tests the service tools: parsing systemd unit and unit-file listings and sysv status lines into
 * entries, and the list and action commands run against a FakeRemote. Listing first sends an init
 * probe. When the probe answers as systemd, the unit list and then the unit-file list are fetched,
 * and each entry takes its enabled state from the latter. Otherwise the sysv listing is used.
 * Actions quote the service name as a single shell word, and refuse names that look like options
 * or paths before sending anything.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosttools/service_commands.hpp"
#include "hosttools/service_listing.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/unit/hosttools/fake_remote.hpp"

namespace ombrel::hosttools {
namespace {

using test::FakeRemote;

const std::string kSystemdProbe = "running\n";

TEST(ServiceListing, SystemdUnitLinesWithMarksColoursAndJobs) {
  // The header and single-word lines are skipped, an unknown state becomes "unknown", and a
  // repeated unit keeps its last state.
  const Enablement enablement = parse_unit_files(
      "UNIT FILE STATE\n"
      "ssh.service enabled enabled\n"
      "cron.service weird\n"
      "lonely.service\n"
      "bad.service disabled\n"
      "bad.service static\n");
  EXPECT_EQ(enablement, (Enablement{{"ssh.service", "enabled"},
                                    {"cron.service", "unknown"},
                                    {"bad.service", "static"}}));
  struct Case {
    std::string line;
    ServiceEntry entry;
  };
  // The status mark and terminal colour codes are stripped. "failed" and "running" keep their
  // names, "inactive dead" reads "stopped" and "activating" reads "unknown". A start or stop job
  // word is skipped only when words follow it.
  const Case cases[] = {
      {"\u25CF bad.service loaded failed failed Broken Thing Here",
       {"bad.service", "Broken Thing Here", "failed", "systemd", "static"}},
      {"\x1b[0;1;31m\u25CF\x1b[0m bad.service loaded \x1b[0;1;31mfailed\x1b[0m failed Broken "
       "Thing Here",
       {"bad.service", "Broken Thing Here", "failed", "systemd", "static"}},
      {"  ssh.service loaded active running start OpenBSD Secure Shell",
       {"ssh.service", "OpenBSD Secure Shell", "running", "systemd", "enabled"}},
      // The job word rule also takes the first word of such a description.
      {"x.service loaded inactive dead stop words",
       {"x.service", "words", "stopped", "systemd", "unknown"}},
      {"x.service loaded inactive dead stop",
       {"x.service", "stop", "stopped", "systemd", "unknown"}},
      {"cron.service loaded activating start",
       {"cron.service", "", "unknown", "systemd", "unknown"}},
      {"y.service loaded inactive dead", {"y.service", "", "stopped", "systemd", "unknown"}},
  };
  for (const Case& c : cases) {
    const auto entries = parse_unit_listing(c.line, enablement);
    ASSERT_EQ(entries.size(), 1u) << c.line;
    EXPECT_EQ(entries[0], c.entry) << c.line;
  }
  // Too short, a mark that leaves three words, the header.
  EXPECT_TRUE(
      parse_unit_listing("a b c\n\u25CF a b c\nUNIT LOAD ACTIVE SUB DESCRIPTION\n\n", enablement)
          .empty());
}

TEST(ServiceListing, SysvStatusLinesHideTheirInitScript) {
  // Bracket marks give running, stopped or unknown. Tab lines give state, name and an optional
  // description that keeps any later tabs. A name seen before is not repeated, and lines in
  // neither form are skipped.
  const auto entries = parse_sysv_listing(
      " [ + ]  ssh\n"
      " [ - ]  cron\n"
      " [ ? ]  hwclock.sh\n"
      "[ + ]\n"
      "unknown\tssh\t\n"
      "unknown\tprocps\t\n"
      "running\tcustom\tA\tdescription\n"
      "no tab here\n");
  const std::vector<ServiceEntry> expected{
      {"ssh", "", "running", "sysv", "unknown"},
      {"cron", "", "stopped", "sysv", "unknown"},
      {"hwclock.sh", "", "unknown", "sysv", "unknown"},
      {"procps", "", "unknown", "sysv", "unknown"},
      {"custom", "A\tdescription", "running", "sysv", "unknown"},
  };
  EXPECT_EQ(entries, expected);
}

TEST(ServiceCommands, SystemdListingReadsEnablementAndSurvivesItsFailure) {
  Runtime runtime;
  FakeRemote remote;
  // The unit-file listing times out, yet the listing still succeeds, with every unit's enabled
  // state unknown.
  remote.answer(kSystemdProbe)
      .answer("ssh.service loaded active running OpenSSH\n")
      .fail("command timed out after 20s");
  const auto listed = ombrel::test::run_sync(runtime, list_services_with(remote.run()));
  ASSERT_TRUE(listed);
  // The reply pairs the entries with the backend and with the probe's command and answer.
  EXPECT_EQ(
      listed->dump(),
      R"([[{"name":"ssh.service","description":"OpenSSH","state":"running","kind":"systemd","enabled":"unknown"}],)"
      R"({"backend":"systemd","probe":"systemctl is-system-running → running"}])");
  ASSERT_EQ(remote.sent.size(), 3u);
  EXPECT_EQ(remote.sent[0], (FakeRemote::Sent{std::string(kInitProbeCommand), 10}));
  EXPECT_EQ(remote.sent[1], (FakeRemote::Sent{std::string(kUnitListCommand), 20}));
  EXPECT_EQ(remote.sent[2], (FakeRemote::Sent{std::string(kUnitFileListCommand), 20}));

  FakeRemote failing;
  // A probe answer of "offline" falls back to the sysv listing, whose non-zero exit is reported
  // with its stderr.
  failing.answer("offline").answer("", 2, "boom");
  const auto failed = ombrel::test::run_sync(runtime, list_services_with(failing.run()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(format_app_error(failed.error()), "svc.list_failed: exit=2 stderr=boom");
  EXPECT_EQ(failing.sent[1].command, kSysvListCommand);
}

TEST(ServiceCommands, ActionsQuoteTheNameAsOneWord) {
  // Each embedded quote closes the quoted word, adds an escaped quote and reopens the word.
  EXPECT_EQ(single_quoted("a b'c;d"), "'a b'\\''c;d'");
  EXPECT_EQ(service_action_command(true, "it's", "start"), "systemctl start 'it'\\''s' 2>&1");
  // Without systemd, the service command is tried first, and the init script runs when it fails or
  // is absent.
  EXPECT_EQ(service_action_command(false, "ssh", "stop"),
            "if command -v service >/dev/null 2>&1; then service 'ssh' stop 2>&1 || "
            "/etc/init.d/'ssh' stop 2>&1; else /etc/init.d/'ssh' stop 2>&1; fi");

  Runtime runtime;
  FakeRemote remote;
  // A degraded probe still counts as systemd. ServiceAction{2} runs restart with a 30-second
  // limit, and stdout is left out of the error.
  remote.answer("degraded\n").answer("Job failed", 1);
  const auto failed = ombrel::test::run_sync(
      runtime, service_action_with(remote.run(), "web app", ServiceAction{2}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(format_app_error(failed.error()), "svc.restart_failed: web app exit=1 stderr=");
  EXPECT_EQ(remote.sent[1], (FakeRemote::Sent{"systemctl restart 'web app' 2>&1", 30}));
}

TEST(ServiceCommands, NamesThatWouldBeOptionsOrPathsSendNothing) {
  Runtime runtime;
  // Empty names, names starting with "-" and names containing "/" are refused with the action's
  // failure code. The detail leads with the name when there is one.
  for (const char* name : {"", "-x", "--now", "../../home/u/x", "a/b"}) {
    FakeRemote remote;
    const auto refused =
        ombrel::test::run_sync(runtime, service_action_with(remote.run(), name, ServiceAction{0}));
    ASSERT_FALSE(refused) << name;
    const std::string detail =
        *name ? std::string(name) + " invalid service name" : "invalid service name";
    EXPECT_EQ(refused.error(), (AppError{ErrorCode::kSvcStartFailed, detail}));
    EXPECT_TRUE(remote.sent.empty()) << name;
  }
}

}  // namespace
}  // namespace ombrel::hosttools
