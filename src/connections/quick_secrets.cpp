/*
 * Keeps quick-connect secrets in one process-wide ordered map guarded by a mutex and keyed by id.
 * Each secret's characters are wiped before the map lets go of them, whether on replacement,
 * forget or forget_host. quick_secret_sources exposes the store's find as the quick source,
 * alongside an optional vault.
 */
#include "connections/quick_secrets.hpp"

#include <algorithm>

namespace ombrel::connections {
namespace {

// Overwrites the characters before the memory goes back to the allocator.
void scrub(std::string& text) { std::fill(text.begin(), text.end(), '\0'); }

}  // namespace

void QuickSecrets::set(std::string id, std::string secret) {
  std::lock_guard lock(mutex_);
  // When replacing, the old text is scrubbed before it is overwritten; the moved-from parameter is
  // scrubbed too, in case it still holds characters.
  auto [it, inserted] = secrets_.try_emplace(std::move(id));
  if (!inserted) scrub(it->second);
  it->second = std::move(secret);
  scrub(secret);
}

std::optional<std::string> QuickSecrets::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = secrets_.find(id);
  if (it == secrets_.end()) return std::nullopt;
  // Returns a copy; the stored text stays in the map.
  return it->second;
}

void QuickSecrets::forget_host(std::string_view host_id) {
  const std::string prefix = std::string(host_id) + ":";
  std::lock_guard lock(mutex_);
  // Ids are ordered, so every id with the prefix sits in one run starting at lower_bound; the
  // colon keeps host "h1" from forgetting "h10:…".
  for (auto it = secrets_.lower_bound(prefix);
       it != secrets_.end() && it->first.starts_with(prefix);) {
    scrub(it->second);
    it = secrets_.erase(it);
  }
}

void QuickSecrets::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = secrets_.find(id);
  if (found == secrets_.end()) return;
  scrub(found->second);
  secrets_.erase(found);
}

std::size_t QuickSecrets::size() const {
  std::lock_guard lock(mutex_);
  return secrets_.size();
}

QuickSecrets& process_quick_secrets() {
  // Function-local static, created on first use and shared by every caller.
  static QuickSecrets store;
  return store;
}

SecretSources quick_secret_sources(app::Vault* vault) {
  SecretSources sources;
  sources.quick = [](const std::string& id) { return process_quick_secrets().find(id); };
  sources.vault = vault;
  return sources;
}

Result<void> connection_quick_secret(std::string id, std::string secret) {
  process_quick_secrets().set(std::move(id), std::move(secret));
  return {};
}

}  // namespace ombrel::connections
