/*
 * Maps a session's forwards, keyed by normalised bind host and actual port, to their shared
 * entries under a mutex, and resolves channels the server opens to a target host, port and stop
 * token. The forward code inserts an entry when a forward starts and removes it when that forward
 * stops. Removal checks entry identity, so a later forward that reused the key keeps its route.
 * Only entries of the remote kind are ever returned as routes.
 */
#include "ssh/forwards/remote_routes.hpp"

namespace ombrel::ssh {
namespace {

ForwardRoute route_of(const ForwardEntry& entry) {
  // The route carries the entry's stop token, so the bridge for the opened channel can observe
  // that forward being stopped.
  return ForwardRoute{entry.request.target_host, entry.request.target_port, entry.stop.get_token()};
}

bool is_remote(const ForwardEntry& entry) { return entry.request.kind == ForwardKind::kRemote; }

}  // namespace

RemoteRoutes::Key RemoteRoutes::key_of(const ForwardEntry& entry) {
  // The actual port is used rather than the requested one, because that is the port the server
  // names when it opens a channel.
  return {normalize_forward_host(entry.request.bind_host), entry.actual_port};
}

void RemoteRoutes::insert(std::shared_ptr<ForwardEntry> entry) {
  Key key = key_of(*entry);
  std::shared_ptr<ForwardEntry> replaced;
  std::lock_guard lock(mutex_);
  // `replaced` is declared before the lock, so the displaced entry is released only after the
  // mutex has been unlocked.
  replaced = std::exchange(routes_[std::move(key)], std::move(entry));
}

void RemoteRoutes::remove(const ForwardEntry& entry) {
  std::lock_guard lock(mutex_);
  auto found = routes_.find(key_of(entry));
  if (found != routes_.end() && found->second.get() == &entry) routes_.erase(found);
}

void RemoteRoutes::clear() {
  // The old map is swapped out under the lock and destroyed after the unlock, so entry destructors
  // never run while the mutex is held.
  std::map<Key, std::shared_ptr<ForwardEntry>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(routes_);
}

std::optional<ForwardRoute> RemoteRoutes::route_for_open(std::string_view address,
                                                         std::uint16_t port) const {
  std::lock_guard lock(mutex_);
  // A key that exists but belongs to a local or dynamic forward falls through to the port-only
  // scan below.
  auto exact = routes_.find(Key{normalize_forward_host(address), port});
  if (exact != routes_.end() && is_remote(*exact->second)) return route_of(*exact->second);
  const ForwardEntry* candidate = nullptr;
  for (const auto& [key, entry] : routes_) {
    if (key.second != port || !is_remote(*entry)) continue;
    if (candidate != nullptr) return std::nullopt;  // ambiguous
    candidate = entry.get();
  }
  if (candidate == nullptr) return std::nullopt;
  return route_of(*candidate);
}

}  // namespace ombrel::ssh
