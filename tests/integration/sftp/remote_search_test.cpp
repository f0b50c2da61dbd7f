// The remote search's walk against an in-memory SFTP server: a folder the server refuses to
// list is reported in `errors` and the walk goes on.

#include "transfers/remote_search.hpp"

#include <gmock/gmock.h>

#include "tests/integration/sftp/fake_tree_server.hpp"

namespace ombrel::test {
namespace {

TEST(RemoteSearchWalk, AnUnreadableFolderIsReportedAndTheWalkGoesOn) {
  Runtime runtime;
  FakeTreeServer server(64);
  for (const char* dir : {"/r", "/r/a-locked", "/r/b"}) server.add_dir(dir);
  for (const char* file : {"/r/a-locked/hit-inside", "/r/b/hit", "/r/hit-top"}) {
    server.add_file(file);
  }
  server.set_override([](const SeenPacket& seen, std::string_view path,
                         FakeTreeServer&) -> std::optional<std::string> {
    if (seen.type == sftp::kFxpOpendir && path == "/r/a-locked") {
      return status_packet(seen.id, sftp::kStatusPermissionDenied, "denied");
    }
    return std::nullopt;
  });
  server.start();
  auto client = start_client(runtime, server.take_fd(), {});
  ASSERT_TRUE(client) << client.error();
  ssh::CancelFlag cancel;
  transfers::SearchQuery query{"/r", "HIT", false};
  Json found = run_sync(runtime, transfers::search_remote_tree(**client, query, cancel, {}));
  (*client)->close();

  std::vector<std::string> paths;
  for (const Json& entry : found["entries"]) paths.push_back(entry["path"].get<std::string>());
  EXPECT_THAT(paths, ::testing::UnorderedElementsAre("/r/hit-top", "/r/b/hit"));
  EXPECT_EQ(found["errors"], Json::parse(R"([{"path": "/r/a-locked", "target": null,
      "outcome": "failed", "message": "Permission denied: denied"}])"));
  EXPECT_EQ(found["scanned"], 4);  // a-locked, b, hit-top, b/hit
  EXPECT_EQ(found["cancelled"], false);
}

}  // namespace
}  // namespace ombrel::test
