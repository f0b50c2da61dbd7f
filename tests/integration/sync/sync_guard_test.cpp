// The rule guard against OpenSSH's sftp-server on a socket pair: the remote side is a
// folder of this machine, so each case changes one side and the check must see it.

#include <filesystem>
#include <fstream>
#include <functional>

#include "sync/entry_identity.hpp"
#include "sync/rules/sync_guards.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "tests/integration/sftp/sftp_peers.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;
using test::run_sync;

// Binary mode so the contents are written as given, with no newline translation.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A failed read and a missing entry both yield a default Identity.
Identity local_identity_of(const fs::path& path) {
  auto read = stat_local_entry(path.string());
  return read && *read ? **read : Identity{};
}

TEST(SyncGuardTest, ACopyCommitsOnlyWhileBothSidesAreAsComparedAndItsRuleOwnsIt) {
  // The test needs OpenSSH's sftp-server binary; without it it is skipped.
  if (!test::sftp_server_available()) GTEST_SKIP() << test::kSftpServer << " is missing";
  Runtime runtime;
  test::SftpServerProcess server;
  // The client talks to the server over its end of the socket pair.
  auto client = test::start_client(runtime, server.take_fd(), {});
  ASSERT_TRUE(client) << client.error();

  SyncRuleRegistry registry;
  // Rule "r" is enabled and owns the copies; "off" is disabled, for the cases that hand an entry
  // to it.
  registry.locked([](SyncRuleState& state) {
    Rule rule;
    rule.id = "r";
    rule.enabled = true;
    state.records["r"] = Record{rule, {}};
    Rule off = rule;
    off.id = "off";
    off.enabled = false;
    state.records["off"] = Record{off, {}};
  });
  // The guard asks this registry whether the entry's rule may still commit.
  auto guard = make_rule_sync_guard(registry);

  struct Case {
    std::string name;
    std::function<void(const fs::path& local, const fs::path& remote)> change;
    std::function<void(transfers::TransferEntry&)> mark;
    std::string expected;  // empty: passes
  };
  // No-op change and mark for cases that only alter one of the two.
  const auto none = [](const fs::path&, const fs::path&) {};
  const auto unmarked = [](transfers::TransferEntry&) {};
  // {L} and {R} in messages stand for the case's local and remote roots; pausing wins over a
  // disabled rule and cancelling wins over pausing, and an entry without a recorded guard passes
  // even though the remote target appeared.
  const std::vector<Case> cases = {
      {"as compared", none, unmarked, ""},
      {"target appeared remotely",
       [](const fs::path&, const fs::path& remote) { write(remote / "a/b/f.txt", "new"); },
       unmarked, "error.fallback: path changed during sync; compare again: {R}/a/b/f.txt"},
      {"remote parent became a file",
       [](const fs::path&, const fs::path& remote) {
         // The remote parent folder a/b is replaced by a file of the same name.
         fs::remove_all(remote / "a/b");
         write(remote / "a/b", "file");
       },
       unmarked, "error.fallback: path changed during sync; compare again: {R}/a/b"},
      {"remote parent gone",
       [](const fs::path&, const fs::path& remote) { fs::remove_all(remote / "a"); }, unmarked,
       "error.fallback: path changed during sync; compare again: {R}/a"},
      {"local source edited",
       [](const fs::path& local, const fs::path&) { write(local / "a/b/f.txt", "edited!"); },
       unmarked, "error.fallback: path changed during sync; compare again: {L}/a/b/f.txt"},
      {"local root replaced by a link",
       [](const fs::path& local, const fs::path&) {
         // The local root moves and a link to it takes its old name, so paths still resolve but
         // the root itself has changed.
         fs::rename(local, local.string() + ".moved");
         fs::create_directory_symlink(local.string() + ".moved", local);
       },
       unmarked, "error.fallback: sync root changed: {L}"},
      {"rule disabled", none,
       [](transfers::TransferEntry& entry) {
         entry.presentation.with([](transfers::Presentation& p) { p.task_id = "sync-rule:off"; });
       },
       "error.fallback: sync rule is paused or removed"},
      {"paused before the rule is asked", none,
       [](transfers::TransferEntry& entry) {
         entry.paused().store(true);
         entry.presentation.with([](transfers::Presentation& p) { p.task_id = "sync-rule:off"; });
       },
       "error.fallback: paused"},
      {"cancelled first", none,
       [](transfers::TransferEntry& entry) {
         entry.paused().store(true);
         entry.cancelled().store(true);
       },
       "sftp.sync_cancelled: cancelled"},
      {"no guard recorded",
       [](const fs::path&, const fs::path& remote) { write(remote / "a/b/f.txt", "new"); },
       [](transfers::TransferEntry& entry) {
         entry.spec().with(
             [](std::optional<transfers::TransferSpec>& spec) { spec->sync_guard.reset(); });
       },
       ""},
  };
  // Each case gets its own folders, so no change leaks into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path local = dir.path() / "local";
    const fs::path remote = dir.path() / "remote";
    // The local source exists with 5 bytes; remotely only the parent folders exist, which is what
    // the guard recorded.
    write(local / "a/b/f.txt", "12345");
    fs::create_directories(remote / "a/b");

    // Local identity read now, before any change, so an edit later shows up as a difference.
    transfers::Guard recorded{local.string(), remote.string(), "a/b/f.txt",
                              local_identity_of(local / "a/b/f.txt"), std::nullopt};
    auto entry = transfers::new_transfer_entry();
    transfers::TransferSpec spec;
    spec.sync_guard = recorded;
    entry->spec().set(spec);
    // Task id "sync-rule:r" ties the entry to the enabled rule; marks may point it at "off".
    entry->presentation.with([](transfers::Presentation& p) { p.task_id = "sync-rule:r"; });

    // Change the sides first, then mark the entry, then check once.
    c.change(local, remote);
    c.mark(*entry);
    auto checked = run_sync(runtime, guard->check_sync_guard(*entry, **client));
    std::string expected = c.expected;
    // Replaces only the first marker; each message holds at most one, three characters long.
    for (const auto& [marker, root] : {std::pair{"{L}", local}, std::pair{"{R}", remote}}) {
      if (auto at = expected.find(marker); at != std::string::npos) {
        expected.replace(at, 3, root.string());
      }
    }
    // An empty expectation means the check must pass.
    if (expected.empty()) {
      EXPECT_TRUE(checked) << format_app_error(checked.error());
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(format_app_error(checked.error()), expected);
    }
  }
  (*client)->close();
}

TEST(SyncGuardTest, ExpectationsNameEveryAncestorAsAFolderAndThePathOnlyWhereItWasSeen) {
  const Identity file{"file", 3, 7, std::nullopt};
  // Remote identity left empty: the target was not seen remotely.
  const GuardExpectations made =
      guard_expectations(transfers::Guard{"/l", "/r", "a/b/c", file, std::nullopt});
  const Identity folder{"dir", 0, std::nullopt, std::nullopt};
  // Locally every ancestor is expected as a folder with size 0 and the target with its recorded
  // identity.
  EXPECT_EQ(made.local, (Inventory{{"a", folder}, {"a/b", folder}, {"a/b/c", file}}));
  // Remotely only the ancestors are expected; the target is left out because it was not seen
  // there.
  EXPECT_EQ(made.remote, (Inventory{{"a", folder}, {"a/b", folder}}));
}

}  // namespace
}  // namespace ombrel::sync
