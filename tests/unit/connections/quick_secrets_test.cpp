/*
 * Tests QuickSecrets, an in-memory map from secret ids to text, and the connection_quick_secret
 * command, which writes into the process-wide instance. forget_host drops ids made of the host
 * followed by ":", and leaves alone ids with a longer host prefix or no separator. The second test
 * shows resolve_host_auth finding a password through quick_secret_sources while the keyring stays
 * untouched. Because the store is process-wide, the test forgets its host afterwards.
 */
#include "connections/quick_secrets.hpp"

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/fake_keyring.hpp"

namespace ombrel::connections {
namespace {

TEST(QuickSecretsTest, ForgettingAHostDropsOnlyItsOwnSecrets) {
  QuickSecrets store;
  store.set("quick-a:password", "one");
  store.set("quick-a:password", "two");  // replaced, not added
  store.set("quick-ab:password", "other host");
  // Neither "quick-ab:password" nor the bare "quick-a" starts with "quick-a:", so both survive
  // forget_host below.
  store.set("quick-a", "no separator");
  EXPECT_EQ(store.find("quick-a:password"), "two");
  EXPECT_EQ(store.size(), 3u);

  store.forget_host("quick-a");
  EXPECT_EQ(store.find("quick-a:password"), std::nullopt);
  EXPECT_EQ(store.find("quick-ab:password"), "other host");
  EXPECT_EQ(store.find("quick-a"), "no separator");
}

// The command stores into the process-wide store that the connection manager's secret
// sources read, ahead of the vault; nothing reaches the vault.
TEST(QuickSecretsTest, CommandStoresWhereHostAuthFindsIt) {
  test::CommandHarness harness{commands::build_command_table()};
  auto reply = harness.call("connection_quick_secret",
                            Json{{"id", "quick-t1:password"}, {"secret", "typed pw"}});
  ASSERT_TRUE(reply.reply);
  EXPECT_TRUE(reply.reply->ok);
  // A successful store replies with ok set and the literal JSON body null.
  EXPECT_EQ(reply.reply->body, "null");

  auto keyring = std::make_shared<test::FakeKeyring>();
  app::Vault vault{keyring};
  HostProfile profile;
  profile.id = "quick-t1";
  profile.host = "h";
  profile.port = 22;
  profile.username = "u";
  profile.auth = Json{{"type", "password"}, {"passwordId", "quick-t1:password"}};
  auto resolved = resolve_host_auth(profile, quick_secret_sources(&vault));
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(std::get<PasswordLogin>(resolved->auth).password, "typed pw");
  // The fake keyring stayed empty, which shows the secret came from the quick store and was never
  // written to the vault.
  EXPECT_TRUE(keyring->items.empty());

  process_quick_secrets().forget_host("quick-t1");
  // Once the host is forgotten, the vault has no such id either, so resolution fails.
  EXPECT_FALSE(resolve_host_auth(profile, quick_secret_sources(&vault)));

  // Leaving out "secret" makes the command reply with an error.
  auto missing = harness.call("connection_quick_secret", Json{{"id", "quick-t1:password"}});
  ASSERT_TRUE(missing.reply);
  EXPECT_FALSE(missing.reply->ok);
}

}  // namespace
}  // namespace ombrel::connections
