#include "ssh/pending_hops.hpp"

namespace ombrel::ssh {
namespace {

asio::awaitable<void> disconnect_abandoned_hops(std::vector<std::unique_ptr<SessionActor>> hops) {
  // Each hop carries the next one, so the last goes first while its carriers still stand.
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    co_await (*hop)->disconnect(kConnectionCancelled);
  }
}

}  // namespace

PendingHops::~PendingHops() {
  if (hops_.empty()) return;
  runtime_.spawn(disconnect_abandoned_hops(std::move(hops_)));
}

}  // namespace ombrel::ssh
