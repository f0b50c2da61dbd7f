/*
 * Tests the sync scope helpers: lexical normalisation of slash paths, the conflict rules of
 * ScopeGate when one scope is held and another is asked for, and how waits on the gate end. Each
 * conflict case uses a fresh gate on a fake clock. It takes the held scope, tries the wanted one,
 * then releases both and expects the gate to be empty. The waiting test steers the gate's polls
 * through the clock's sleep hook, setting pause or cancel, or releasing the exclusive scope, at a
 * chosen poll.
 */
#include "transfers/sync_scope.hpp"

#include <gtest/gtest.h>

#include "tests/unit/transfers/transfer_test_support.hpp"

namespace ombrel::transfers {
namespace {

TEST(SyncScope, NormalisesLexically) {
  // Normalising drops the leading slash, single dots, and repeated and trailing slashes, and
  // resolves "..". A ".." above the root is dropped, so /../x gives x, and / gives the empty
  // string.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/./a/../b/", "home/u/b"},
      {"/", ""},
      {"/../x", "x"},
      {"a/b", "a/b"},
      {"//a//b//", "a/b"},
  };
  for (const auto& [path, normal] : cases) EXPECT_EQ(normalize_slash_path(path), normal) << path;
}

TEST(SyncScope, ConflictsFollowOverlapExclusivityAndEndpoint) {
  struct Case {
    const char* name;
    SyncScope held;
    bool held_exclusive;
    SyncScope wanted;
    bool wanted_exclusive;
    bool conflict;
  };
  // Two shared scopes never conflict. An exclusive scope conflicts when the local paths nest,
  // whatever the host, or when the remote paths nest and the scopes share a session or a host id.
  // A wanted scope with no host id on another session counts as another endpoint. Nesting is by
  // whole components, so /a/b and /a/bc are apart, and the root contains every path.
  const Case cases[] = {
      {"two shared scopes", build_transfer_scope("h", "S", "/a", "/r"), false,
       build_transfer_scope("h", "S", "/a", "/r"), false, false},
      {"local inside, other host", build_transfer_scope("h1", "S1", "/data/x", "/r1"), true,
       build_transfer_scope("h2", "S2", "/data/x/file", "/r2"), false, true},
      {"remote inside, same session", build_transfer_scope(std::nullopt, "S", "/l1", "/srv/a"),
       true, build_transfer_scope(std::nullopt, "S", "/l2", "/srv/a/b"), false, true},
      {"remote inside, same host id", build_transfer_scope("h", "S1", "/l1", "/srv/a"), true,
       build_transfer_scope("h", "S2", "/l2", "/srv/a/b"), false, true},
      {"remote inside, no host id, other session", build_transfer_scope("h", "S1", "/l1", "/srv/a"),
       true, build_transfer_scope(std::nullopt, "S2", "/l2", "/srv/a/b"), false, false},
      {"sibling names", build_transfer_scope("h", "S", "/a/b", "/r/b"), true,
       build_transfer_scope("h", "S", "/a/bc", "/r/bc"), false, false},
      {"trailing slash and relative form", build_transfer_scope("h", "S", "/a/b/", "/x"), true,
       build_transfer_scope("h2", "S2", "a/b", "/y"), false, true},
      {"root overlaps all", build_transfer_scope("h", "S", "/", "/q"), true,
       build_transfer_scope("h2", "S2", "/any/where", "/z"), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopeGate gate(std::make_shared<testing::FakeClock>());
    auto held = gate.acquire(c.held, c.held_exclusive);
    ASSERT_TRUE(held);
    auto wanted = gate.acquire(c.wanted, c.wanted_exclusive);
    // A refused acquire returns no value, so a missing value means a conflict.
    EXPECT_EQ(!wanted.has_value(), c.conflict);
    gate.release(*held);
    gate.release(*held);  // twice changes nothing
    if (wanted) gate.release(*wanted);
    // registered counts the scopes the gate holds; the releases must bring it back to zero.
    EXPECT_EQ(gate.registered(), 0u);
  }
}

TEST(SyncScope, WaitersStopAtTheirNextPoll) {
  auto clock = std::make_shared<testing::FakeClock>();
  ScopeGate gate(clock);
  // This exclusive scope on /a blocks the transfer scopes under /a/f below until it is released.
  auto exclusive = gate.acquire(build_transfer_scope("h", "S", "/a", "/r"), true);
  ASSERT_TRUE(exclusive);

  auto entry = new_transfer_entry();
  int polls = 0;
  // The entry is paused at the second poll, so the wait ends with the paused error instead of
  // polling on.
  clock->on_sleep([&] {
    if (++polls == 2) entry->paused().store(true);
  });
  auto paused = testing::run_to_end(
      gate.wait_for_transfer_scope(build_transfer_scope("h", "S", "/a/f", "/r/f"), *entry));
  EXPECT_EQ(paused.error(), "paused");
  entry->cancelled().store(true);
  auto cancelled = testing::run_to_end(
      gate.wait_for_transfer_scope(build_transfer_scope("h", "S", "/a/f", "/r/f"), *entry));
  EXPECT_EQ(cancelled.error(), "cancelled") << "cancel is tested before pause";

  // check_sync_scope watches a shared flag rather than an entry; the root scope overlaps /a, so it
  // waits, and setting the flag at the first sleep ends the check with the sync-cancelled code.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  clock->on_sleep([&] { cancel->store(true); });
  auto sync =
      testing::run_to_end(gate.check_sync_scope(build_transfer_scope("h", "S", "/", "/"), cancel));
  EXPECT_EQ(sync.error(), "sftp.sync_cancelled");

  // Once the exclusive scope goes, the waiting transfer gets its shared one.
  auto waiting = new_transfer_entry();
  // Releasing the exclusive scope inside the first sleep lets the next poll take the shared scope.
  clock->on_sleep([&] { gate.release(*exclusive); });
  auto taken = testing::run_to_end(
      gate.wait_for_transfer_scope(build_transfer_scope("h", "S", "/a/f", "/r/f"), *waiting));
  ASSERT_TRUE(taken);
  // Only the waiting transfer's scope remains: the exclusive one is gone, and the earlier waits
  // took nothing.
  EXPECT_EQ(gate.registered(), 1u);
}

}  // namespace
}  // namespace ombrel::transfers
