#pragma once

// The hops a connect attempt has established so far. When the attempt registers its session
// it takes them out; when it fails or is abandoned with hops still inside, they are
// disconnected in the background ("connection cancelled"), the last established hop first.

#include <memory>
#include <vector>

#include "base/runtime.hpp"
#include "ssh/actor/session_actor.hpp"

namespace ombrel::ssh {

inline constexpr const char* kConnectionCancelled = "connection cancelled";

class PendingHops {
 public:
  explicit PendingHops(Runtime& runtime) : runtime_(runtime) {}
  ~PendingHops();
  PendingHops(const PendingHops&) = delete;
  PendingHops& operator=(const PendingHops&) = delete;

  void add(std::unique_ptr<SessionActor> hop) { hops_.push_back(std::move(hop)); }
  SessionActor& last() { return *hops_.back(); }
  std::size_t size() const { return hops_.size(); }
  // Every hop, first hop first; the guard is empty afterwards.
  std::vector<std::unique_ptr<SessionActor>> take() { return std::move(hops_); }

 private:
  Runtime& runtime_;
  std::vector<std::unique_ptr<SessionActor>> hops_;
};

}  // namespace ombrel::ssh
