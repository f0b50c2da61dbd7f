#include "files/remote_removal_gates.hpp"

#include <algorithm>

namespace ombrel::files {

RemovalGates::RemovalGates(const sftp::SftpClient& client, std::size_t requests_in_flight)
    : requests_(ssh::PermitPool::create(std::max<std::size_t>(requests_in_flight, 1))) {
  const auto max_handles = client.limits().max_open_handles;
  if (max_handles && *max_handles > 0) {
    const std::size_t open = client.open_handles();
    const std::size_t free =
        *max_handles > open ? static_cast<std::size_t>(*max_handles - open) : 0;
    // With every handle taken by the caller, one is still tried: the server's answer then
    // says why the listing cannot be made, rather than a wait that never ends.
    handles_ = ssh::PermitPool::create(std::max<std::size_t>(free, 1));
  }
}

asio::awaitable<std::optional<ssh::Permit>> RemovalGates::request() {
  co_return co_await requests_->acquire();
}

asio::awaitable<RemovalGates::Listing> RemovalGates::listing() {
  Listing held;
  if (handles_) held.handle = co_await handles_->acquire();
  held.request = co_await requests_->acquire();
  co_return held;
}

}  // namespace ombrel::files
