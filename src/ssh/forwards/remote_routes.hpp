#pragma once

// A session's routes: every forward started on it, of any kind, under (normalised bind host,
// actual port). Server-opened forwarded-tcpip channels are matched against them.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ssh/forwards/forward_entry.hpp"

namespace ombrel::ssh {

class RemoteRoutes {
 public:
  using Key = std::pair<std::string, std::uint16_t>;
  static Key key_of(const ForwardEntry& entry);

  // Replaces an older route of the same key.
  void insert(std::shared_ptr<ForwardEntry> entry);
  // Removes the key only while it still routes to `entry` (a later forward may hold it).
  void remove(const ForwardEntry& entry);
  void clear();

  // The route for a channel the server opened for address:port. Only remote forwards count:
  // the exact key when it belongs to one, else the one remote forward bound to that port
  // (the server may name another address than the one asked for). Several, or none: no
  // route. A local or dynamic forward under the same key is never a route, or the server
  // could have this machine connect to that forward's target.
  std::optional<ForwardRoute> route_for_open(std::string_view address, std::uint16_t port) const;

 private:
  mutable std::mutex mutex_;
  std::map<Key, std::shared_ptr<ForwardEntry>> routes_;
};

}  // namespace ombrel::ssh
