#include "app/vault.hpp"

#include <utility>

#include "app/secret_service_keyring.hpp"
#include "base/json.hpp"
#include "base/time_limits.hpp"

namespace ombrel::app {
namespace {

// Long enough for the bus to start the keyring daemon on demand; a store that answers
// slower than this is treated as unavailable.
constexpr std::chrono::milliseconds kKeyringTimeLimit{5000};

Result<std::string> encode_entries(const VaultEntries& entries) {
  Json object = Json::object();
  for (const auto& [id, secret] : entries) object[id] = secret;
  try {
    return object.dump();
  } catch (const Json::exception& error) {
    return unexpected(std::string(error.what()));
  }
}

// The vault item is itself an item of the service, under this account: an entry with that id
// would read, overwrite or delete every secret at once.
Result<void> refuse_reserved_id(std::string_view id) {
  if (id != kVaultAccount) return {};
  return unexpected("vault id rejected: `" + std::string(kVaultAccount) +
                    "` is reserved for the vault item itself");
}

}  // namespace

Result<VaultEntries> parse_vault_blob(std::string_view text) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error& error) {
    return unexpected("not valid JSON (at byte " + std::to_string(error.byte) + ")");
  } catch (const Json::exception&) {
    // A number beyond a double's range is out_of_range, not a parse_error; its message
    // would quote the blob.
    return unexpected(std::string("not valid JSON (a number out of range)"));
  }
  if (!document.is_object()) {
    return unexpected(std::string("expected a JSON object, found ") + document.type_name());
  }
  VaultEntries entries;
  for (const auto& [id, secret] : document.items()) {
    if (!secret.is_string()) {
      return unexpected("the value of entry `" + id + "` is " + secret.type_name() +
                        ", not a text");
    }
    entries.insert_or_assign(id, secret.get<std::string>());
  }
  return entries;
}

Vault::Vault(std::shared_ptr<Keyring> keyring) : keyring_(std::move(keyring)) {}

Result<void> Vault::load() {
  if (cache_) return {};
  auto item = keyring_item(kVaultService, kVaultAccount);
  if (!item) return unexpected("keyring entry error: " + item.error());
  auto blob = keyring_->get(*item);
  if (!blob) return unexpected("keyring get failed: " + blob.error());
  if (!*blob) {
    cache_.emplace();
    return {};
  }
  auto entries = parse_vault_blob(**blob);
  if (!entries) return unexpected("vault blob parse failed: " + entries.error());
  cache_ = std::move(*entries);
  return {};
}

Result<void> Vault::save(const VaultEntries& entries) {
  auto text = encode_entries(entries);
  if (!text) return unexpected("vault encode failed: " + text.error());
  auto item = keyring_item(kVaultService, kVaultAccount);
  if (!item) return unexpected("keyring entry error: " + item.error());
  if (auto stored = keyring_->set(*item, *text); !stored) {
    return unexpected("keyring set failed: " + stored.error());
  }
  return {};
}

Result<void> Vault::set(const std::string& id, const std::string& secret) {
  if (auto allowed = refuse_reserved_id(id); !allowed) return allowed;
  std::lock_guard lock(mutex_);
  if (auto loaded = load(); !loaded) return loaded;
  VaultEntries next = *cache_;
  next.insert_or_assign(id, secret);
  if (auto saved = save(next); !saved) return saved;
  cache_ = std::move(next);
  // A stale per-entry item would otherwise come back if the id is deleted later.
  if (auto item = keyring_item(kVaultService, id)) static_cast<void>(keyring_->remove(*item));
  return {};
}

Result<std::optional<std::string>> Vault::lookup(const std::string& id) {
  if (auto allowed = refuse_reserved_id(id); !allowed)
    return unexpected(std::move(allowed).error());
  std::lock_guard lock(mutex_);
  if (auto loaded = load(); !loaded) return unexpected(std::move(loaded).error());
  if (auto found = cache_->find(id); found != cache_->end()) return found->second;
  auto item = keyring_item(kVaultService, id);
  if (!item) return unexpected("keyring entry error: " + item.error());
  auto legacy = keyring_->get(*item);
  if (!legacy) return unexpected("keyring get failed: " + legacy.error());
  if (!*legacy) return std::optional<std::string>();
  migrate_entry(id, **legacy);
  return std::move(*legacy);
}

void Vault::migrate_entry(const std::string& id, const std::string& secret) {
  VaultEntries next = *cache_;
  next.insert_or_assign(id, secret);
  // The per-entry item goes only once the vault item holds its secret; a failed move leaves
  // it where it was, to be tried again on the next read.
  if (!save(next)) return;
  cache_ = std::move(next);
  if (auto item = keyring_item(kVaultService, id)) static_cast<void>(keyring_->remove(*item));
}

Result<void> Vault::remove(const std::string& id) {
  if (auto allowed = refuse_reserved_id(id); !allowed) return allowed;
  std::lock_guard lock(mutex_);
  if (auto loaded = load(); !loaded) return loaded;
  if (cache_->contains(id)) {
    VaultEntries next = *cache_;
    next.erase(id);
    if (auto saved = save(next); !saved) return saved;
    cache_ = std::move(next);
  }
  auto item = keyring_item(kVaultService, id);
  if (!item) return unexpected("keyring entry error: " + item.error());
  if (auto removed = keyring_->remove(*item); !removed) {
    return unexpected("keyring delete failed: " + removed.error());
  }
  return {};
}

Result<std::vector<std::string>> Vault::list() {
  std::lock_guard lock(mutex_);
  if (auto loaded = load(); !loaded) return unexpected(std::move(loaded).error());
  // std::string orders by unsigned bytes, so the map's order is the byte order.
  std::vector<std::string> ids;
  ids.reserve(cache_->size());
  for (const auto& entry : *cache_) ids.push_back(entry.first);
  return ids;
}

Result<VaultEntries> Vault::export_entries() {
  std::lock_guard lock(mutex_);
  if (auto loaded = load(); !loaded) return unexpected(std::move(loaded).error());
  return *cache_;
}

Result<void> Vault::import_entries(VaultEntries entries) {
  for (const auto& entry : entries) {
    if (auto allowed = refuse_reserved_id(entry.first); !allowed) return allowed;
  }
  std::lock_guard lock(mutex_);
  if (auto loaded = load(); !loaded) return loaded;
  if (auto saved = save(entries); !saved) return saved;
  cache_ = std::move(entries);
  return {};
}

Vault& process_vault() {
  static Vault vault(make_secret_service_keyring(scaled_limit(kKeyringTimeLimit)));
  return vault;
}

Result<std::optional<std::string>> vault_lookup(const std::string& id) {
  return process_vault().lookup(id);
}

}  // namespace ombrel::app
