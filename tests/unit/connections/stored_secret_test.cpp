/*
 * Expects lookup_stored_secret to return nothing for quick-connect ids without reading the keyring
 * at all (gets stays 0). This holds even when the vault item or a per-entry item holds them, while
 * host-1 is found in the vault item.
 */
#include "connections/stored_secret.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_keyring.hpp"

namespace ombrel::connections {
namespace {

TEST(StoredSecretTest, QuickConnectIdsAreNeverLookedUpInTheVault) {
  auto keyring = std::make_shared<test::FakeKeyring>();
  keyring->items["__vault__"] = R"({"quick-1":"from vault","host-1":"pw"})";
  keyring->items["quick-2"] = "per-entry";
  app::Vault vault(keyring);
  EXPECT_EQ(*lookup_stored_secret(vault, "quick-1"), std::nullopt);
  EXPECT_EQ(*lookup_stored_secret(vault, "quick-2"), std::nullopt);
  EXPECT_EQ(keyring->gets, 0);
  EXPECT_EQ(*lookup_stored_secret(vault, "host-1"), "pw");
}

}  // namespace
}  // namespace ombrel::connections
