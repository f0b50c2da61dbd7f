#pragma once

// Numbered names for a file that must not replace what is already there: "report (1).pdf",
// "archive.tar (1).gz", ".bashrc (1)", "notes (1).". The number goes before the last
// extension; a name whose only dot leads it has none.

#include <set>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::transfers {

// `name` with " (n)" before its extension.
std::string numbered_name(std::string_view name, std::uint64_t n);

// The first numbered sibling of `path` that is neither reserved nor on the server; it is
// added to `reserved`. "stat <candidate>: <error>" when the server cannot tell.
asio::awaitable<Result<std::string>> free_remote_name(sftp::SftpClient& client, std::string path,
                                                      std::set<std::string>& reserved);

// The same search on the local disk for a download's rename: a dangling link counts as
// taken, and so does a name already in `chosen`, which receives the answer.
Result<std::string> free_local_name(const std::string& path, std::set<std::string>& chosen);

}  // namespace ombrel::transfers
