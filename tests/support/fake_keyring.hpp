/*
 * Stands in for the app keyring in tests: secrets live in a map keyed by account, each call bumps
 * its counter and checks the service name, and a set failure string makes that call return it as
 * an error before the map is touched. blob() parses the "__vault__" entry, so a test can inspect
 * what was stored.
 */
#pragma once

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/keyring.hpp"
#include "base/json.hpp"

namespace ombrel::test {

// An in-memory keyring that counts calls and fails on demand.
class FakeKeyring final : public app::Keyring {
 public:
  std::map<std::string, std::string> items;  // account -> secret (service is always "ombrel")
  std::optional<std::string> get_failure, set_failure, remove_failure;
  int gets = 0, sets = 0, removes = 0;

  Result<std::optional<std::string>> get(const app::KeyringItem& item) override {
    ++gets;
    EXPECT_EQ(item.service, "ombrel");
    if (get_failure) return unexpected(*get_failure);
    auto found = items.find(item.account);
    if (found == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  Result<void> set(const app::KeyringItem& item, std::string_view secret) override {
    ++sets;
    EXPECT_EQ(item.service, "ombrel");
    if (set_failure) return unexpected(*set_failure);
    items[item.account] = std::string(secret);
    return {};
  }
  Result<bool> remove(const app::KeyringItem& item) override {
    ++removes;
    EXPECT_EQ(item.service, "ombrel");
    if (remove_failure) return unexpected(*remove_failure);
    // True only when an entry was there, so removing an absent account succeeds with false rather
    // than failing.
    return items.erase(item.account) > 0;
  }

  // The vault item parsed.
  Json blob() const { return Json::parse(items.at("__vault__")); }
};

}  // namespace ombrel::test
