#pragma once

// A remote name beside a target that is free to take: "stem (n).ext" for the first n whose
// path neither exists on the server nor was handed out before through `reserved`.

#include <set>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::transfers {

// The candidate with number n; the extension starts at the name's last dot unless that dot
// begins the name.
std::string numbered_remote_name(const std::string& path, std::uint64_t n);

// The first free candidate, which is added to `reserved`; a failed stat ends the search.
asio::awaitable<Expected<std::string, AppError>> free_remote_name(sftp::SftpClient& client,
                                                                  std::string path,
                                                                  std::set<std::string>& reserved);

}  // namespace ombrel::transfers
