#pragma once

// Many LSTATs on one SFTP session with a bounded number out at once: a folder transfer asks
// about every file before it starts, and one round trip per file would cost more than the
// files themselves.

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_attributes.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::transfers {

inline constexpr std::size_t kStatsInFlight = 64;

// One answer per path, in order, each as stat_remote_optional gives it: the attributes,
// nothing for a missing path, or "stat <path>: <error>".
asio::awaitable<std::vector<Result<std::optional<sftp::Attributes>>>> stat_remote_many(
    sftp::SftpClient& client, std::vector<std::string> paths);

}  // namespace ombrel::transfers
