/*
 * Tests Vault, which keeps every secret as one JSON object of id to text in the keyring item
 * "__vault__". When an id is missing from that object, Vault falls back to an older per-entry
 * keyring item named by the id and moves it into the blob. The blob is read once and cached. A
 * failed load is retried by the next call, and a write changes the cache only after the keyring
 * accepted it. FakeKeyring holds items in a map, counts gets and sets, and fails a chosen
 * operation when its failure text is set.
 */
#include "app/vault.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "tests/support/fake_keyring.hpp"

namespace ombrel::app {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using test::FakeKeyring;

// Each test gets a fresh fake keyring shared with the Vault under test. ids() dereferences list()
// and so assumes the load succeeds.
class VaultTest : public testing::Test {
 protected:
  std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
  Vault vault{keyring};

  std::vector<std::string> ids() { return *vault.list(); }
};

// With no "__vault__" item the vault reads as empty, and removing an unknown id succeeds without
// any keyring write.
TEST_F(VaultTest, WithoutABlobEveryReadIsEmptyAndNothingIsWritten) {
  EXPECT_EQ(vault.list()->size(), 0u);
  EXPECT_TRUE(vault.export_entries()->empty());
  EXPECT_EQ(*vault.lookup("nowhere"), std::nullopt);
  EXPECT_TRUE(vault.remove("nowhere"));
  EXPECT_EQ(keyring->sets, 0);
  EXPECT_TRUE(keyring->items.empty());
}

// After the blob is written, the per-entry item of the same id is deleted, so its stale value
// cannot be moved back in by a later lookup.
TEST_F(VaultTest, SetWritesTheBlobAndDropsTheStalePerEntryItem) {
  keyring->items["host-1"] = "old";
  ASSERT_TRUE(vault.set("host-1", "new"));
  ASSERT_TRUE(vault.set("key-2", "pass \"phrase\" 中文"));
  EXPECT_EQ(keyring->blob(), Json::parse(R"({"host-1":"new","key-2":"pass \"phrase\" 中文"})"));
  EXPECT_FALSE(keyring->items.contains("host-1"));
  EXPECT_EQ(*vault.lookup("host-1"), "new");
}

// The legacy value is added to the existing blob entries, not written in their place.
TEST_F(VaultTest, LookupMovesAPerEntryItemIntoTheBlob) {
  keyring->items["__vault__"] = R"({"a":"1"})";
  keyring->items["legacy"] = "pw";
  EXPECT_EQ(*vault.lookup("legacy"), "pw");
  EXPECT_EQ(keyring->blob(), Json::parse(R"({"a":"1","legacy":"pw"})"));
  EXPECT_FALSE(keyring->items.contains("legacy"));
  EXPECT_THAT(ids(), ElementsAre("a", "legacy"));
}

// When the blob write fails, lookup still answers from the per-entry item. The item and the cache
// stay as they were, so the next lookup after the failure clears tries the move again.
TEST_F(VaultTest, AFailedMoveStillAnswersAndLeavesTheItemForTheNextRead) {
  keyring->items["legacy"] = "pw";
  keyring->set_failure = "read-only";
  EXPECT_EQ(*vault.lookup("legacy"), "pw");
  EXPECT_EQ(keyring->items.at("legacy"), "pw");
  EXPECT_TRUE(ids().empty());
  keyring->set_failure.reset();
  EXPECT_EQ(*vault.lookup("legacy"), "pw");
  EXPECT_THAT(ids(), ElementsAre("legacy"));
  EXPECT_FALSE(keyring->items.contains("legacy"));
}

// Loading the cache first makes the injected get failure hit the per-entry read. An id with an
// embedded NUL is refused by the keyring entry layer.
TEST_F(VaultTest, PerEntryReadFailuresAreReported) {
  ASSERT_TRUE(vault.list());  // cache loaded, so the next get is the per-entry item's
  keyring->get_failure = "locked";
  EXPECT_EQ(vault.lookup("x").error(), "keyring get failed: locked");
  EXPECT_EQ(vault.lookup(std::string("a\0b", 3)).error(),
            "keyring entry error: account contains a NUL character");
}

// Two list calls cost one keyring get, so a blob changed elsewhere is not seen. Failed writes from
// set, remove and import all leave the cached ids unchanged.
TEST_F(VaultTest, TheCacheIsLoadedOnceAndChangesOnlyAfterASuccessfulWrite) {
  keyring->items["__vault__"] = R"({"a":"1"})";
  EXPECT_THAT(ids(), ElementsAre("a"));
  keyring->items["__vault__"] = R"({"changed":"elsewhere"})";
  EXPECT_THAT(ids(), ElementsAre("a"));
  EXPECT_EQ(keyring->gets, 1);

  keyring->set_failure = "disk full";
  EXPECT_EQ(vault.set("b", "2").error(), "keyring set failed: disk full");
  EXPECT_EQ(vault.remove("a").error(), "keyring set failed: disk full");
  EXPECT_EQ(vault.import_entries({{"c", "3"}}).error(), "keyring set failed: disk full");
  EXPECT_THAT(ids(), ElementsAre("a"));
}

// A failed load is not cached. set fails before writing anything, and once the keyring recovers
// the blob is read afresh.
TEST_F(VaultTest, AFailedLoadIsTriedAgainByTheNextCall) {
  keyring->get_failure = "no bus";
  EXPECT_EQ(vault.list().error(), "keyring get failed: no bus");
  EXPECT_EQ(vault.set("a", "1").error(), "keyring get failed: no bus");
  EXPECT_EQ(keyring->sets, 0);
  keyring->get_failure.reset();
  keyring->items["__vault__"] = R"({"a":"1"})";
  EXPECT_THAT(ids(), ElementsAre("a"));
}

// Every operation fails with the same prefix, and the message never contains blob text, since the
// blob holds secrets. Nothing is written, so the corrupt item stays for inspection. The empty
// string and a JSON text that is not an object count as corrupt too.
TEST_F(VaultTest, ACorruptBlobFailsEveryOperationWithoutQuotingIt) {
  const char* blobs[] = {
      R"({"a":"topsecret",)",        // cut short
      R"({"a":"topsecret"} x)",      // text after the object
      R"(["topsecret"])",            // not an object
      R"({"a":"topsecret","n":1})",  // a value that is not a text
      R"({"a":"topsecret","n":1e999})",  // a number no double holds
      "\"topsecret\"",
      "",
  };
  for (const char* blob : blobs) {
    SCOPED_TRACE(blob);
    auto keys = std::make_shared<FakeKeyring>();
    keys->items["__vault__"] = blob;
    Vault corrupt(keys);
    const std::vector<std::string> failures = {
        corrupt.list().error(),      corrupt.export_entries().error(),
        corrupt.lookup("a").error(), corrupt.set("a", "b").error(),
        corrupt.remove("a").error(), corrupt.import_entries({}).error(),
    };
    for (const auto& failure : failures) {
      EXPECT_THAT(failure, StartsWith("vault blob parse failed: "));
      EXPECT_THAT(failure, Not(HasSubstr("topsecret")));
    }
    EXPECT_EQ(keys->sets, 0);
    EXPECT_EQ(keys->items.at("__vault__"), blob);
  }
}

TEST_F(VaultTest, AcceptsAnyLayoutAJsonReaderAccepts) {
  keyring->items["__vault__"] = "\n {\n  \"a\" : \"1\",\t\"b\":\"\\u4e2d\" } \n";
  EXPECT_EQ(*vault.export_entries(), (VaultEntries{{"a", "1"}, {"b", "中"}}));
}

// Ids are sorted by raw bytes, so uppercase comes before "_", which comes before lowercase, and
// "é" (bytes above 0x7F) comes last.
TEST_F(VaultTest, ListsIdsInByteOrder) {
  for (const char* id : {"b", "é", "B", "_", "a", "A1"}) ASSERT_TRUE(vault.set(id, "s"));
  EXPECT_THAT(ids(), ElementsAre("A1", "B", "_", "a", "b", "é"));
}

// An id found only as a per-entry item is deleted without rewriting the blob. If the per-entry
// delete fails, the blob and cache have already lost the id, yet remove still reports the error.
TEST_F(VaultTest, DeleteRemovesTheEntryAndThePerEntryItem) {
  keyring->items["__vault__"] = R"({"a":"1","b":"2"})";
  keyring->items["a"] = "old";
  keyring->items["c"] = "legacy only";
  ASSERT_TRUE(vault.remove("a"));
  EXPECT_EQ(keyring->blob(), Json::parse(R"({"b":"2"})"));
  EXPECT_FALSE(keyring->items.contains("a"));
  const int sets = keyring->sets;
  ASSERT_TRUE(vault.remove("c"));  // not in the blob: only the per-entry item goes
  EXPECT_EQ(keyring->sets, sets);
  EXPECT_FALSE(keyring->items.contains("c"));

  keyring->remove_failure = "denied";
  EXPECT_EQ(vault.remove("b").error(), "keyring delete failed: denied");
  EXPECT_EQ(keyring->blob(), Json::object());  // the blob was written before the failure
  EXPECT_TRUE(ids().empty());
}

// Unlike remove, set succeeds when the per-entry delete fails.
TEST_F(VaultTest, SetIgnoresFailuresOfThePerEntryDelete) {
  keyring->remove_failure = "denied";
  EXPECT_TRUE(vault.set("a", "1"));
  EXPECT_EQ(*vault.lookup("a"), "1");
}

// Import swaps out every blob entry but leaves per-entry items alone. Re-importing an export
// changes nothing, and an empty import writes "{}".
TEST_F(VaultTest, ImportReplacesTheWholeVault) {
  ASSERT_TRUE(vault.set("old", "1"));
  keyring->items["legacy"] = "kept";
  const VaultEntries entries = {{"x", "1"}, {"y", "2"}};
  ASSERT_TRUE(vault.import_entries(entries));
  EXPECT_EQ(*vault.export_entries(), entries);
  EXPECT_EQ(keyring->items.at("legacy"), "kept");

  ASSERT_TRUE(vault.import_entries(*vault.export_entries()));
  EXPECT_EQ(*vault.export_entries(), entries);

  ASSERT_TRUE(vault.import_entries({}));
  EXPECT_EQ(keyring->items.at("__vault__"), "{}");
  EXPECT_TRUE(ids().empty());
}

}  // namespace
}  // namespace ombrel::app
