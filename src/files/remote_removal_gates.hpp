#pragma once

// What one remote tree removal may have outstanding on its SFTP session at once. Sixteen
// children per directory multiply with the depth of a tree, so the removal as a whole
// keeps a bound of its own on requests in flight, and waits for a free handle below the
// server's maximum before it lists a directory instead of failing with "Limit exceeded".

#include <cstddef>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "sftp/sftp_client.hpp"
#include "ssh/actor/permit_pool.hpp"

namespace ombrel::files {

inline constexpr std::size_t kRemovalRequestsInFlight = 64;

class RemovalGates {
 public:
  // Handles are bounded only when the server announced a maximum; the client's own count
  // of handles already open (by its caller) is taken off that maximum.
  explicit RemovalGates(const sftp::SftpClient& client,
                        std::size_t requests_in_flight = kRemovalRequestsInFlight);

  // Held while one request is outstanding.
  asio::awaitable<std::optional<ssh::Permit>> request();

  // Held while a directory is open and read: a handle first, then a request slot, so that
  // a listing waiting for a handle holds no request slot meanwhile.
  struct Listing {
    std::optional<ssh::Permit> handle;
    std::optional<ssh::Permit> request;
  };
  asio::awaitable<Listing> listing();

 private:
  std::shared_ptr<ssh::PermitPool> requests_;
  std::shared_ptr<ssh::PermitPool> handles_;  // null: the server named no maximum
};

}  // namespace ombrel::files
