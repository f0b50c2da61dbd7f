#pragma once

// Every running port forward, by id: the process-wide forward registry of the SSH layer.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/registry.hpp"
#include "ssh/forwards/forward_entry.hpp"

namespace ombrel::ssh {

class ForwardRegistry {
 public:
  void insert(std::shared_ptr<ForwardEntry> entry);
  std::shared_ptr<ForwardEntry> remove(const std::string& id);
  std::shared_ptr<ForwardEntry> find(const std::string& id) const;
  // All forwards, or those of one session, in id order.
  std::vector<std::shared_ptr<ForwardEntry>> list(
      const std::optional<std::string>& session_id = std::nullopt) const;

 private:
  Registry<ForwardEntry> entries_;
};

ForwardRegistry& forward_registry();

}  // namespace ombrel::ssh
