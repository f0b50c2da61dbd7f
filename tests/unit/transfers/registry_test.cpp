/*
 * Checks how entries on a TransferBoard become summaries published to a sink. It covers the
 * summary's keys and fallbacks, the ETA from the measured rate, and the file name taken from the
 * source path. It also covers how progress reports merge into an entry, how a child's bytes fold
 * into its parent, and the record published on removal. Each test reads what reached a
 * RecordingSink.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/transfer_publication.hpp"
#include "transfers/transfer_summary.hpp"

namespace ombrel::transfers {
namespace {

using testing::RecordingSink;
using testing::upload_spec;

// A report with only the two byte counters set.
TransferProgress counters(std::uint64_t transferred, std::uint64_t total) {
  TransferProgress report;
  report.transferred = transferred;
  report.total = total;
  return report;
}

TEST(TransferSummary, KeysInByteOrderWithTheirFallbacks) {
  TransferBoard board;
  RecordingSink sink;
  auto [id, entry] = board.registry.create();
  // An entry without a spec publishes nothing, but its revision still advances, so the later
  // summary carries 2.
  publish_transfer_change(board, sink, id, *entry);
  EXPECT_TRUE(sink.events().empty()) << "an entry without a spec is not published";

  entry->spec().set(upload_spec("s1", "/home/u/report.txt", "/srv/report.txt"));
  entry->total().store(10);
  entry->transferred().store(4);
  publish_transfer_change(board, sink, id, *entry);
  auto published = sink.named(kTransfersChanged);
  ASSERT_EQ(published.size(), 1u);
  const Json& summary = published[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  // Keys must come out in byte order. Unset presentation fields fall back to an empty host name,
  // null ids and priority normal.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << summary.dump();
  EXPECT_EQ(summary["revision"], 2) << "the unpublished change still counted";
  EXPECT_EQ(summary["fileName"], "report.txt");
  EXPECT_EQ(summary["hostName"], "");
  EXPECT_EQ(summary["taskId"], id);
  EXPECT_TRUE(summary["hostId"].is_null());
  EXPECT_TRUE(summary["parentId"].is_null());
  EXPECT_TRUE(summary["conflictGroup"].is_null());
  EXPECT_EQ(summary["priority"], "normal");
  EXPECT_EQ(summary["managed"], true);
  EXPECT_FALSE(summary.contains("etaSeconds")) << "no rate yet";
}

TEST(TransferSummary, EtaFollowsTheRateUntilDone) {
  struct Case {
    std::uint64_t transferred, total;
    double rate;
    bool done;
    std::optional<double> eta;
  };
  // The ETA is the remaining bytes over the rate: (1100 - 100) / 250 = 4 s. Counters past the
  // total give 0, and a zero rate or a done entry leaves etaSeconds out.
  const Case cases[] = {
      {100, 1100, 250.0, false, 4.0},
      {1100, 100, 250.0, false, 0.0},  // counters past the total give 0, not a wrap
      {100, 1100, 0.0, false, std::nullopt},
      {100, 1100, 250.0, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto entry = new_transfer_entry();
    entry->spec().set(upload_spec("s", "/a", "/b"));
    entry->transferred().store(c.transferred);
    entry->total().store(c.total);
    entry->done().store(c.done);
    entry->speed.with([&](SpeedSample& sample) { sample.rate = c.rate; });
    Json summary = *build_transfer_summary("t", *entry);
    if (c.eta) {
      EXPECT_DOUBLE_EQ(summary["etaSeconds"].get<double>(), *c.eta);
    } else {
      EXPECT_FALSE(summary.contains("etaSeconds")) << summary.dump();
    }
  }
}

TEST(TransferSummary, FileNameIsTheSourcesLastComponent) {
  // Trailing slashes and a final dot are dropped before the last component is taken. The root and
  // a path ending in dot-dot are kept whole, and a stray byte is replaced in the name.
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b/c.txt", "c.txt"},
      {"/a/b/", "b"},
      {"/a/b/.", "b"},
      {"/", "/"},
      {"/a/..", "/a/.."},
      {"plain", "plain"},
      {std::string("/x/bad\xff"), "bad\xEF\xBF\xBD"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(transfer_file_name(path), name) << path;
}

TEST(TransferProgressReport, MergesWithTheLastReportAndPublishesFirst) {
  TransferBoard board;
  RecordingSink sink;
  auto [id, entry] = board.registry.create();
  entry->spec().set(upload_spec("s", "/a", "/b"));
  const std::string channel = "transfer://" + id;

  // The first report sets folder progress, stage and candidates, the second only new candidates,
  // and the third only counters.
  TransferProgress first = counters(5, 10);
  first.folder = FolderProgress{3, 1, "a.txt", 5, 10};
  first.stage = "copy";
  first.needs_conflicts = std::vector<ConflictCandidate>{{"/r", "/l", 1, 2}};
  report_transfer_progress(board, sink, channel, first);
  TransferProgress second = counters(6, 10);
  second.needs_conflicts = std::vector<ConflictCandidate>{{"/r2", "/l2", 1, 2}};
  report_transfer_progress(board, sink, channel, second);
  report_transfer_progress(board, sink, channel, counters(7, 10));

  auto events = sink.events();
  // Each report yields the summary on kTransfersChanged followed by the report itself on its
  // channel, so three reports give six events. conflict_request counts the two reports that
  // carried candidates.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].first, kTransfersChanged);
  EXPECT_EQ(events[1].first, channel);
  EXPECT_FALSE(events[5].second.contains("folder")) << "the report itself is sent as given";
  EXPECT_EQ(entry->conflict_request.load(), 2u);
  // Reports merge into the previous one, so the last summary keeps stage and folder fields from
  // the first report. It has no needsConflicts because the third report had none.
  const Json& summary = events[4].second;
  EXPECT_EQ(summary["stage"], "copy");
  EXPECT_EQ(summary["totalFiles"], 3);
  EXPECT_EQ(summary["currentFile"], "a.txt");
  EXPECT_FALSE(summary.contains("currentTotal"));
  EXPECT_FALSE(summary.contains("needsConflicts")) << "a report without candidates clears them";
  EXPECT_EQ(summary["conflictRequest"], 2);

  sink.clear();
  // A channel with an unknown id or another scheme is still forwarded once each, and the entry's
  // last report stays at 7 bytes.
  report_transfer_progress(board, sink, "transfer://unknown", counters(1, 2));
  report_transfer_progress(board, sink, "elsewhere://" + id, counters(1, 2));
  auto others = sink.events();
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0].first, "transfer://unknown");
  EXPECT_EQ(entry->last_progress.get()->transferred, 7u);
}

TEST(TransferProgressReport, FoldingAChildCountsEachByteOnce) {
  auto parent = new_transfer_entry();
  auto child = new_transfer_entry();
  parent->transferred().store(100);
  parent->upload.set(UploadBaselines{{"/l/f", UploadBaseline{{}, "/r/f", false, false, 0}}});
  // last_seen holds the child bytes already added. Folding twice at 30 gives 100 + 30 = 130, and
  // the rise to 50 adds 20 for 150. The path's baseline offset follows the child's 50.
  std::uint64_t last_seen = 0;
  child->transferred().store(30);
  fold_child_progress(*parent, *child, last_seen, "/l/f");
  fold_child_progress(*parent, *child, last_seen, "/l/f");
  EXPECT_EQ(parent->transferred().load(), 130u);
  child->transferred().store(50);
  fold_child_progress(*parent, *child, last_seen, "/l/f");
  EXPECT_EQ(parent->transferred().load(), 150u);
  EXPECT_EQ(parent->upload.get().at("/l/f").offset, 50u);

  // The further 30 bytes saturate at UINT64_MAX, and a path missing from the baselines does not
  // stop the fold.
  parent->transferred().store(UINT64_MAX - 1);
  child->transferred().store(80);
  fold_child_progress(*parent, *child, last_seen, "/missing");
  EXPECT_EQ(parent->transferred().load(), UINT64_MAX) << "saturates";
}

TEST(TransferRegistry, RemovalRecordCarriesTheNextRevision) {
  TransferBoard board;
  RecordingSink sink;
  auto [id, entry] = board.registry.create();
  entry->spec().set(upload_spec("s", "/a", "/b"));
  publish_transfer_change(board, sink, id, *entry);
  // Only the first removal succeeds and publishes; the removal record carries revision 2, and
  // lookup then fails with the id.
  EXPECT_TRUE(remove_published_transfer(board, sink, id));
  EXPECT_FALSE(remove_published_transfer(board, sink, id));
  auto events = sink.named(kTransfersChanged);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].dump(), R"({"id":")" + id + R"(","removed":true,"revision":2})");
  EXPECT_FALSE(board.registry.lookup(id));
  EXPECT_EQ(board.registry.lookup(id).error(), "transfer not found: " + id);
}

}  // namespace
}  // namespace ombrel::transfers
