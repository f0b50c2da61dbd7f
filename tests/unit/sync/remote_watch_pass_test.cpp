// The pure parts of a remote watch pass: which changed paths a helper may report, what a
// poll reply turns into, which changed paths the exclusion lines drop, and how the state
// follows the transport and the rule's own writes.

#include <gtest/gtest.h>

#include "sync/remote_watch/changed_paths.hpp"
#include "sync/remote_watch/remote_watch.hpp"

namespace ombrel::sync {
namespace {

// A path is valid here when it is relative and made of non-empty components split by single
// slashes. A "." or ".." component, a backslash or an embedded NUL rejects it, while names that
// merely start with dots, such as "..a" or ".hidden", pass.
TEST(RemoteWatchPassTest, ChangedPathCheck) {
  // The NUL case needs the explicit length 3, because a C string would end at the NUL.
  const std::pair<std::string, bool> cases[] = {
      {"a", true},       {"a/b.txt", true},
      {"..a/...", true}, {"a/.hidden", true},
      {"", false},       {"/a", false},
      {"a/", false},     {"a//b", false},
      {".", false},      {"a/./b", false},
      {"a/..", false},   {"../a", false},
      {"a\\b", false},   {std::string("a\0b", 3), false},
  };
  for (const auto& [path, valid] : cases) EXPECT_EQ(valid_changed_path(path), valid) << path;
}

// The outcome as one line: "changes <paths> n=<notified> w=<writes>", "reset <reason>" or
// "failed <word> <helper reason or ->".
std::string describe(const PollOutcome& outcome) {
  // The own writes are merged into changed, so "a b" plus writes "b c" prints "a b c". notified
  // counts only the helper's paths (2) and sync_writes only the writes (2).
  if (const auto* changes = std::get_if<PollChanges>(&outcome)) {
    std::string text = "changes";
    for (const std::string& path : changes->changed) text += " " + path;
    return text + " n=" + std::to_string(changes->notified) +
           " w=" + std::to_string(changes->sync_writes);
  }
  // A reset prints the helper's reason word.
  if (const auto* reset = std::get_if<PollReset>(&outcome))
    return "reset " + std::string(helper_reason_word(reset->reason));
  // Every other outcome is read as PollFailure; std::get throws bad_variant_access if it is not.
  const auto& failed = std::get<PollFailure>(outcome);
  // "-" marks a failure that carries no helper reason.
  return "failed " + failed.word + " " +
         (failed.helper_reason ? std::string(helper_reason_word(*failed.helper_reason)) : "-");
}

// Wraps a set of paths as a Changes reply.
Reply changes_of(std::set<std::string> paths) { return Reply{Reply::Changes{std::move(paths)}}; }

// Yields "f0" up to "f<count-1>", giving exactly count distinct valid paths for the limit tests.
std::set<std::string> numbered_paths(std::size_t count) {
  std::set<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) paths.insert("f" + std::to_string(i));
  return paths;
}

// Each case gives read_poll_reply its own copy of the writes. Only a Changes reply that passes the
// checks consumes the writes. An invalid path, a reset, an unavailable helper, an unexpected Ready
// reply and each transport failure leave the writes in place, and each maps to its own failure
// word.
TEST(RemoteWatchPassTest, PollRepliesAndFailureWords) {
  struct Case {
    Expected<Reply, WatchFailure> reply;
    std::set<std::string> writes;
    std::string expected;
    bool writes_taken;
  };
  const Case cases[] = {
      {changes_of({"a", "b"}), {"b", "c"}, "changes a b c n=2 w=2", true},
      {changes_of({}), {}, "changes n=0 w=0", true},
      {changes_of({"a/../b"}), {"c"}, "failed invalid_or_excess_changes -", false},
      {Reply{Reply::Reset{HelperReason::kRootChanged}}, {"c"}, "reset root_changed", false},
      {Reply{Reply::Unavailable{HelperReason::kInotifyUnavailable}},
       {},
       "failed helper_unavailable inotify_unavailable",
       false},
      {Reply{Reply::Ready{}}, {}, "failed unexpected_poll_reply -", false},
      {unexpected(WatchFailure::kTimedOut), {}, "failed watch_poll_timeout -", false},
      {unexpected(WatchFailure::kChannelClosed), {}, "failed channel_closed -", false},
      {unexpected(WatchFailure::kInvalidReply), {}, "failed invalid_reply -", false},
      {unexpected(WatchFailure::kReplyTooLarge), {}, "failed reply_too_large -", false},
  };
  for (const Case& c : cases) {
    std::set<std::string> writes = c.writes;
    EXPECT_EQ(describe(read_poll_reply(c.reply, writes)), c.expected);
    // The set ends empty either because it was taken or because it started empty.
    EXPECT_EQ(writes.empty(), c.writes_taken || c.writes.empty()) << c.expected;
  }
}

// kMaxChangedPaths helper paths alone are accepted, with notified at the limit. One extra own
// write on the same reply exceeds the shared limit, fails the poll and stays in the set.
TEST(RemoteWatchPassTest, ChangedPathsAndOwnWritesShareOneLimit) {
  std::set<std::string> none;
  auto at_limit = read_poll_reply(changes_of(numbered_paths(kMaxChangedPaths)), none);
  ASSERT_TRUE(std::holds_alternative<PollChanges>(at_limit));
  EXPECT_EQ(std::get<PollChanges>(at_limit).notified, kMaxChangedPaths);

  std::set<std::string> one_write{"written"};
  EXPECT_EQ(describe(read_poll_reply(changes_of(numbered_paths(kMaxChangedPaths)), one_write)),
            "failed invalid_or_excess_changes -");
  EXPECT_EQ(one_write.size(), 1u);
}

// "build/" drops paths under a build folder at any depth but not a bare "build". "*.log" drops
// logs anywhere, "!keep.log" takes that name back, and "tmp" drops the name and everything under
// it but not "tmpfile".
TEST(RemoteWatchPassTest, ExcludedChangedPaths) {
  auto matcher = build_exclusion_matcher({"build/", "*.log", "!keep.log", "tmp"});
  ASSERT_TRUE(matcher);
  const std::pair<std::string, bool> cases[] = {
      // A folder-only line cannot drop a path whose kind the helper does not tell.
      {"build", false},   {"build/out.o", true}, {"src/build/deep/x.o", true},
      {"a.log", true},    {"docs/b.log", true},  {"keep.log", false},
      {"tmp", true},      {"tmp/x/y", true},     {"src/main.c", false},
      {"tmpfile", false},
  };
  std::set<std::string> changed;
  std::set<std::string> kept;
  std::size_t dropped = 0;
  // Builds the expected kept set and drop count from the table.
  for (const auto& [path, excluded] : cases) {
    changed.insert(path);
    if (!excluded) kept.insert(path);
    if (excluded) ++dropped;
  }
  // drop_excluded_changes edits the set in place and returns how many paths it removed.
  EXPECT_EQ(drop_excluded_changes(changed, *matcher), dropped);
  EXPECT_EQ(changed, kept);
}

// Each case seeds one inventory entry, one skipped entry, one own write and a retry time. When the
// recorded transport differs from the session, the check returns true, clears all of these and
// stores the session. Leaving a known transport sets reason to transport_changed, while moving
// from no transport keeps the reason already there.
TEST(RemoteWatchPassTest, TransportCheckReplacesTheStateOfAnotherSession) {
  struct Case {
    std::optional<std::string> transport;
    std::optional<std::string> reason;
    std::optional<std::string> session;
    bool replaced;
    std::optional<std::string> reason_after;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "s1", true, std::nullopt},
      // A trigger's reason survives the first pass after it.
      {std::nullopt, "watch_setting_changed", "s1", true, "watch_setting_changed"},
      {"s1", "requested_scan", "s2", true, "transport_changed"},
      {"s1", std::nullopt, std::nullopt, true, "transport_changed"},
      {"s1", "requested_scan", "s1", false, "requested_scan"},
      {std::nullopt, "watch_setting_changed", std::nullopt, false, "watch_setting_changed"},
  };
  for (const Case& c : cases) {
    RemoteWatchState state;
    state.transport = c.transport;
    state.reason = c.reason;
    state.retry_after = std::chrono::steady_clock::now();
    state.inventory["a"] = Identity{"file", 1, 2, std::nullopt};
    state.skipped["b"] = PathResult{"b", std::nullopt, "skipped", "excluded by rule"};
    state.sync_writes.insert("a");
    const std::string label = c.transport.value_or("-") + "->" + c.session.value_or("-");

    EXPECT_EQ(check_remote_transport(state, c.session), c.replaced) << label;
    EXPECT_EQ(state.transport, c.session) << label;
    EXPECT_EQ(state.reason, c.reason_after) << label;
    // The retry time is cleared exactly when the state is replaced.
    EXPECT_EQ(state.retry_after.has_value(), !c.replaced) << label;
    EXPECT_EQ(state.inventory.size(), c.replaced ? 0u : 1u) << label;
    EXPECT_EQ(state.skipped.size(), c.replaced ? 0u : 1u) << label;
    EXPECT_EQ(state.sync_writes.size(), c.replaced ? 0u : 1u) << label;
  }
}

// In a default state, record_sync_writes stores nothing and sets no reason.
TEST(RemoteWatchPassTest, OwnWritesAreNotRecordedWithoutAHelper) {
  RemoteWatchState state;
  record_sync_writes(state, {"a", "b"});
  EXPECT_TRUE(state.sync_writes.empty());
  EXPECT_FALSE(state.reason);
}

}  // namespace
}  // namespace ombrel::sync
