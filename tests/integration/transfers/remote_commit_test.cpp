// The remote commit against a scripted server, for what a real server never does on
// demand: refuse the second rename, and then the rollback too.

#include "tests/integration/sftp/sftp_peers.hpp"
#include "transfers/target_commit.hpp"

namespace ombrel::test {
namespace {

// The answer to an lstat: an attributes reply with only the permission bits set.
std::string attrs_packet(std::uint32_t id, std::uint32_t permissions) {
  sftp::WireWriter writer;
  writer.u32(id);
  sftp::write_attributes(writer, sftp::Attributes::only_permissions(permissions));
  return packet(sftp::kFxpAttrs, writer.take());
}

// One request as the server saw it: its type, its first string, and for a rename the second path.
struct Request {
  std::uint8_t type;
  std::string first;
  std::string second;
  bool operator==(const Request&) const = default;
};

// After the first rename is refused, the commit must look at the target again, clear any old
// backup, park the target at .ombrel-bak, retry, and on a second refusal rename the backup back;
// the error tells whether that rollback worked too.
TEST(RemoteCommitTest, ParksTheTargetAndRollsBackWhenTheSecondRenameFails) {
  const std::string ok_rollback_text =
      "rename /d/f.T.ombrel-part -> /d/f failed after parking old copy: Failure: second refused";
  struct Case {
    const char* name;
    bool rollback_fails;
    std::string expected;
  };
  const Case cases[] = {
      {"rollback works", false, ok_rollback_text},
      {"rollback fails too", true,
       ok_rollback_text +
           "; rollback also failed (Failure: rollback refused) \u2014 old copy stranded at "
           "/d/f.ombrel-bak, completed copy kept at /d/f.T.ombrel-part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime runtime;
    std::mutex mutex;
    // Filled from the server's callback and read by the test at the end, both under the mutex.
    std::vector<Request> requests;
    int renames = 0;
    ScriptedServer server({}, [&](const SeenPacket& seen, ScriptedServer& s) {
      sftp::WireReader reader(seen.body);
      Request request{seen.type, std::string(*reader.string()), {}};
      if (seen.type == sftp::kFxpRename) request.second = std::string(*reader.string());
      int rename_number = 0;
      {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        // Renames are counted under the same lock, and the script answers by number: 1 refused, 2
        // (parking) accepted, 3 refused, 4 (rollback) refused only in the second case.
        if (seen.type == sftp::kFxpRename) rename_number = ++renames;
      }
      switch (seen.type) {
        case sftp::kFxpLstat:
          // Only the target exists, as a regular file with mode 0640; any other path is reported
          // missing with status 2.
          s.send(request.first == "/d/f" ? attrs_packet(seen.id, 0100640)
                                         : status_packet(seen.id, 2, "missing"));
          return;
        case sftp::kFxpRename:
          if (rename_number == 1) return s.send(status_packet(seen.id, 4, "exists"));
          if (rename_number == 3) return s.send(status_packet(seen.id, 4, "second refused"));
          if (rename_number == 4 && c.rollback_fails) {
            return s.send(status_packet(seen.id, 4, "rollback refused"));
          }
          return s.send(status_packet(seen.id, 0, ""));
        default:
          // Every other request, such as the setstat on the partial and the removal of the backup,
          // succeeds.
          s.send(status_packet(seen.id, 0, ""));
      }
    });
    auto client = start_client(runtime, server.take_fd(), {});
    ASSERT_TRUE(client) << client.error();
    auto result =
        run_sync(runtime, transfers::commit_remote_partial(**client, "/d/f.T.ombrel-part", "/d/f"));
    (*client)->close();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    const std::vector<Request> expected{
        {sftp::kFxpLstat, "/d/f", ""},
        {sftp::kFxpSetstat, "/d/f.T.ombrel-part", ""},
        {sftp::kFxpRename, "/d/f.T.ombrel-part", "/d/f"},
        {sftp::kFxpLstat, "/d/f", ""},
        {sftp::kFxpRemove, "/d/f.ombrel-bak", ""},
        {sftp::kFxpRename, "/d/f", "/d/f.ombrel-bak"},
        {sftp::kFxpRename, "/d/f.T.ombrel-part", "/d/f"},
        {sftp::kFxpRename, "/d/f.ombrel-bak", "/d/f"},
    };
    std::lock_guard lock(mutex);
    EXPECT_EQ(requests, expected);
  }
}

}  // namespace
}  // namespace ombrel::test
