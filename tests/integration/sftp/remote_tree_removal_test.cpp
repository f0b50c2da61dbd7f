// Remote tree removal against an in-memory SFTP server: a wide, deep tree under a small
// handle maximum, a refused removal deep inside, and the report of a refused RMDIR.

#include "files/remote_tree_removal.hpp"

#include <gmock/gmock.h>

#include "files/remote_removal_gates.hpp"
#include "tests/integration/sftp/fake_tree_server.hpp"

namespace ombrel::test {
namespace {

using Client = std::shared_ptr<sftp::SftpClient>;

// Each start() also runs load_limits, which the fake answers with the handle maximum it was built
// with. Every client is kept so TearDown can close it even after a failed assertion.
class RemoteTreeRemovalTest : public ::testing::Test {
 protected:
  Client start(FakeTreeServer& server) {
    server.start();
    auto started = start_client(runtime_, server.take_fd(), {});
    EXPECT_TRUE(started) << (started ? "" : started.error());
    // Callers assert on the null client and stop there.
    if (!started) return nullptr;
    clients_.push_back(*started);
    auto limits = run_sync(runtime_, (*started)->load_limits());
    EXPECT_TRUE(limits) << (limits ? "" : limits.error());
    return *started;
  }
  void TearDown() override {
    for (auto& client : clients_) client->close();
  }
  Runtime runtime_;
  std::vector<Client> clients_;
};

// Pads to two digits: numbered("/r/d", 3) gives "/r/d03" and 12 gives "/r/d12", so the map's
// string order matches numeric order, as in the f00…f11 report.
std::string numbered(const std::string& prefix, int n) {
  return prefix + (n < 10 ? "0" : "") + std::to_string(n);
}

// 20 folders of 20 folders of 5 files: sixteen children per directory at each of three
// levels would have hundreds of requests and handles out at once.
void add_wide_tree(FakeTreeServer& server) {
  server.add_dir("/r");
  for (int i = 0; i < 20; ++i) {
    const std::string a = numbered("/r/d", i);
    server.add_dir(a);
    for (int j = 0; j < 20; ++j) {
      const std::string b = numbered(a + "/e", j);
      server.add_dir(b);
      for (int k = 0; k < 5; ++k) server.add_file(numbered(b + "/f", k));
    }
  }
}

TEST_F(RemoteTreeRemovalTest, AWideDeepTreeStaysWithinTheHandleMaximumAndTheRequestBound) {
  // Runs the tracked and the plain entry point against a fresh server each.
  for (const bool tracked : {true, false}) {
    SCOPED_TRACE(tracked ? "tracked" : "plain");
    FakeTreeServer server(4);
    add_wide_tree(server);
    const std::size_t entries = server.node_count();
    // 1 root + 20 folders + 400 subfolders + 2000 files = 2421.
    ASSERT_EQ(entries, 2421u);
    Client client = start(server);
    ASSERT_TRUE(client);
    files::RemovalProgress progress;
    auto removed =
        tracked ? run_sync(runtime_, files::remote_remove_tree_tracked(*client, "/r", progress))
                : run_sync(runtime_, files::remote_remove_tree(*client, "/r"));
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(server.node_count(), 0u);
    if (tracked) {
      // The tracked run counts every entry, including the root.
      EXPECT_EQ(progress.completed.load(), entries);
    }
    // The server's limit is 4, and none of its handle refusals may have happened.
    EXPECT_LE(server.most_handles_open(), 4u);
    EXPECT_EQ(server.refused_for_handles(), 0u);
    EXPECT_LE(server.largest_batch(), files::kRemovalRequestsInFlight);
    // Several directories were worked on at once: the bound is the whole removal's.
    EXPECT_GT(server.largest_batch(), files::kChildrenRemovedAtOnce);
  }
}

TEST_F(RemoteTreeRemovalTest, APermissionRefusalDeepInsideStopsEveryBranch) {
  FakeTreeServer server(64);
  server.add_dir("/r");
  server.add_dir("/r/a");
  server.add_file("/r/a/locked");
  // Adding the files before "/r/b" makes no difference, because the map orders all paths.
  for (int i = 0; i < 40; ++i) server.add_file(numbered("/r/b/f", i));
  server.add_dir("/r/b");
  server.set_override([](const SeenPacket& seen, std::string_view path,
                         FakeTreeServer&) -> std::optional<std::string> {
    // Both REMOVE and OPENDIR of the locked path are refused, so it stays refused whichever of the
    // two requests the removal sends.
    const bool refused = seen.type == sftp::kFxpRemove || seen.type == sftp::kFxpOpendir;
    if (refused && path == "/r/a/locked") {
      return status_packet(seen.id, sftp::kStatusPermissionDenied, "Permission denied");
    }
    return std::nullopt;
  });
  Client client = start(server);
  ASSERT_TRUE(client);
  files::RemovalProgress progress;
  auto removed = run_sync(runtime_, files::remote_remove_tree_tracked(*client, "/r", progress));
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(),
            "readdir /r/a/locked failed: Permission denied (server provided no detail)");
  EXPECT_TRUE(progress.cancel.stop_requested());
  EXPECT_TRUE(server.exists("/r/a/locked"));
  EXPECT_TRUE(server.exists("/r/a"));
  EXPECT_TRUE(server.exists("/r"));
  // 44 is root, /r/a, locked, /r/b and its 40 files: each entry was either counted as completed or
  // is still on the server.
  EXPECT_EQ(progress.completed.load() + server.node_count(), 44u);
}

TEST_F(RemoteTreeRemovalTest, ARefusedRmdirReportsWhatTheDirectoryStillHolds) {
  struct Case {
    // The second field tells whether the path is a directory.
    std::vector<std::pair<std::string, bool>> reappearing;  // path below /r/a, directory
    std::string report;
  };
  std::vector<std::pair<std::string, bool>> twenty;
  for (int i = 0; i < 20; ++i) twenty.emplace_back(numbered("f", i), false);
  const std::vector<Case> cases = {
      {{{".lock", false},
        {"cache", true},
        {"cache/inner", true},
        {"cache/inner/deep", true},
        {"cache/inner/deep/deeper", false}},
       ".lock(file), cache(dir), inner(dir), deep(dir)"},
      {twenty,
       "f00(file), f01(file), f02(file), f03(file), f04(file), f05(file), f06(file), "
       "f07(file), f08(file), f09(file), f10(file), f11(file) and 8 more"},
  };
  for (const Case& c : cases) {
    FakeTreeServer server(64);
    server.add_dir("/r");
    server.add_dir("/r/a");
    // The override fires only on RMDIR of /r/a: it adds the entries and then refuses, so any
    // listing made after the refusal sees them.
    server.set_override([&](const SeenPacket& seen, std::string_view path,
                            FakeTreeServer& s) -> std::optional<std::string> {
      if (seen.type != sftp::kFxpRmdir || path != "/r/a") return std::nullopt;
      for (const auto& [name, is_dir] : c.reappearing) {
        if (is_dir) {
          s.add_dir_locked("/r/a/" + name);
        } else {
          s.add_file_locked("/r/a/" + name);
        }
      }
      return status_packet(seen.id, sftp::kStatusFailure, "");
    });
    Client client = start(server);
    ASSERT_TRUE(client);
    // /r/a starts out empty, so the entries exist only because the override added them when RMDIR
    // was refused.
    auto removed = run_sync(runtime_, files::remote_remove_empty_dir(*client, "/r/a"));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(),
              "rmdir /r/a failed: Failure (server provided no detail); directory still contains: " +
                  c.report);
  }
}

}  // namespace
}  // namespace ombrel::test
