#pragma once

// Many LSTATs on one SFTP session with a bounded number out at once: a folder transfer asks
// about every file before it starts, and one round trip per file would cost more than the
// files themselves.

#include <functional>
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

// Each path's LSTAT as sftp::remote_lstat answers it, in order. When `stop` turns true
// between answers, the answers so far; the rest are not asked for or dropped.
asio::awaitable<std::vector<Result<sftp::Attributes>>> lstat_remote_each(
    sftp::SftpClient& client, const std::vector<std::string>& paths,
    const std::function<bool()>& stop);

}  // namespace ombrel::transfers
