/*
 * Tests the JSON form of published connection state. This covers to_json's member names and order
 * for a ConnectionSnapshot, the saturation of next_attempt, reading a ForwardSpec from an object
 * or a positional array and writing it back, matching a running ForwardInfo against a spec, and
 * reading a SessionOwner. Error texts are compared word for word, so any change to the readers'
 * messages must also update these strings.
 */
#include "connections/published_state.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace ombrel::connections {
namespace {

TEST(PublishedStateTest, SnapshotMembersInOrder) {
  ConnectionSnapshot snapshot;
  snapshot.hostId = "web";
  // An error with no detail is written without a detail member, whereas file's absent error below
  // is written as null.
  snapshot.terminal = {"", "offline", AppError{ErrorCode::kSshPasswordMissingInVault, std::nullopt}};
  snapshot.file = {"s-1", "online", std::nullopt};
  snapshot.panes.push_back(PaneState{"p", std::nullopt, std::nullopt, "exited", 0, std::nullopt});
  snapshot.terminalPool.push_back(PoolSessionState{"s-1", 2, 8, true});
  snapshot.forwards.push_back(ForwardInfo{"f", "s-1", ForwardKind::kDynamic, "127.0.0.1", 0, "", "0", 40000, true});
  snapshot.result.failures.push_back(Failure{"tunnel", std::nullopt, AppError{ErrorCode::kErrorFallback, "x"}});
  // The comparison is on the exact dumped text, so member order matters. Fields left at their
  // defaults, such as generation, revision, settled and the result counters, still appear as zero
  // or false.
  EXPECT_EQ(to_json(snapshot).dump(),
            R"({"hostId":"web","generation":0,"revision":0,"request":0,)"
            R"("terminal":{"sessionId":"","status":"offline","error":{"code":"ssh.password_missing_in_vault"}},)"
            R"("file":{"sessionId":"s-1","status":"online","error":null},)"
            R"("panes":[{"id":"p","backendId":null,"sshSessionId":null,"status":"exited","exitCode":0,"error":null}],)"
            R"("terminalPool":[{"sessionId":"s-1","activeChannels":2,"channelLimit":8,"primary":true}],)"
            R"("forwards":[{"id":"f","sessionId":"s-1","kind":"dynamic","bindHost":"127.0.0.1","bindPort":0,)"
            R"("targetHost":"","targetPort":"0","actualPort":40000,"active":true}],)"
            R"("settled":false,"automatic":false,"attempt":0,"removed":false,)"
            R"("result":{"terminalRequested":0,"terminalRestored":0,"sftpRequested":0,"sftpRestored":0,)"
            R"("tunnelsRequested":0,"tunnelsRestored":0,"transfersInterrupted":0,)"
            R"("failures":[{"kind":"tunnel","name":null,"error":{"code":"error.fallback","detail":"x"}}]}})");
  // next_attempt stays at the uint32 maximum instead of wrapping to 0, and otherwise adds one.
  EXPECT_EQ(next_attempt(std::numeric_limits<std::uint32_t>::max()), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(next_attempt(4), 5u);
}

TEST(PublishedStateTest, ForwardSpecKeyIgnoresMemberOrder) {
  // The members arrive shuffled, with an extra "x". The reader ignores the unknown member and the
  // writer emits a fixed order, so the written text can serve as a key.
  auto spec = read_forward_spec(Json::parse(
      R"({"targetPort":5432,"targetHost":"db","bindPort":8080,"bindHost":"127.0.0.1","kind":"local","x":1})"));
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(write_forward_spec(*spec),
            R"({"kind":"local","bindHost":"127.0.0.1","bindPort":8080,"targetHost":"db","targetPort":5432})");
  // The positional form lists the five fields in order, with kind given as a single-key object
  // naming the variant.
  auto positional = read_forward_spec(Json::parse(R"([{"local":null},"127.0.0.1",8080,"db",5432])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(*positional, *spec);

  // ForwardInfo holds targetPort as the string "5432", and here actualPort equals the bind port
  // 8080.
  const ForwardInfo running{"f", "s", ForwardKind::kLocal, "127.0.0.1", 8080, "db", "5432", 8080, true};
  EXPECT_TRUE(forward_matches(running, *spec));
  EXPECT_EQ(forward_target_port(running), 5432);
  ForwardInfo unreadable = running;
  unreadable.targetPort = "x";
  // forward_target_port parses that string, and text that is not a number gives 0.
  EXPECT_EQ(forward_target_port(unreadable), 0);
}

TEST(PublishedStateTest, ForwardSpecRefusals) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The cases cover a port above 65535, a wrongly cased variant, a missing field, a four-element
  // array, and a kind given as an object with a non-null value, each with its exact message.
  const Case cases[] = {
      {R"({"kind":"local","bindHost":"h","bindPort":70000,"targetHost":"t","targetPort":1})",
       "field `bindPort`: expected an integer from 0 to 65535, got 70000"},
      {R"({"kind":"Local","bindHost":"h","bindPort":1,"targetHost":"t","targetPort":1})",
       "field `kind`: unknown variant `Local`, expected one of `local`, `remote`, `dynamic`"},
      {R"({"kind":"local","bindHost":"h","bindPort":1,"targetHost":"t"})", "missing field `targetPort`"},
      {R"(["local","h",1,"t"])", "invalid length 4, expected struct ForwardSpec with 5 elements"},
      {R"({"kind":{"local":1},"bindHost":"h","bindPort":1,"targetHost":"t","targetPort":1})",
       "field `kind`: expected a variant name, got an object"},
  };
  for (const auto& c : cases) {
    auto spec = read_forward_spec(Json::parse(c.json));
    ASSERT_FALSE(spec) << c.json;
    EXPECT_EQ(spec.error(), c.error) << c.json;
  }
}

TEST(PublishedStateTest, SessionOwner) {
  EXPECT_EQ(*read_session_owner(Json("terminal")), SessionOwner::kTerminal);
  // A single-key object with a null value names the variant just as a bare string does, while a
  // number is refused.
  EXPECT_EQ(*read_session_owner(Json::parse(R"({"file":null})")), SessionOwner::kFile);
  EXPECT_EQ(read_session_owner(Json("sftp")).error(), "unknown variant `sftp`, expected `terminal` or `file`");
  EXPECT_FALSE(read_session_owner(Json(1)));
}

}  // namespace
}  // namespace ombrel::connections
