/*
 * Builds numbered remote sibling names and finds the first one that is neither on the server nor
 * already reserved. numbered_remote_name splits off the folder and extension itself.
 * free_remote_name tries n = 1, 2 and so on, and turns a stat failure into an AppError.
 */
#include "transfers/free_remote_name.hpp"

#include "transfers/transfer_metadata.hpp"

namespace ombrel::transfers {

std::string numbered_remote_name(const std::string& path, std::uint64_t n) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string stem = name;
  std::string extension;
  const std::size_t dot = name.rfind('.');
  // Worked examples: "/home/u/a.tar.gz" with 3 gives "/home/u/a.tar (3).gz", and ".profile" keeps
  // its dot in the stem, giving "/home/u/.profile (3)".
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  return folder + "/" + stem + " (" + std::to_string(n) + ")" + extension;
}

asio::awaitable<Expected<std::string, AppError>> free_remote_name(sftp::SftpClient& client,
                                                                  std::string path,
                                                                  std::set<std::string>& reserved) {
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = numbered_remote_name(path, n);
    if (reserved.contains(candidate)) continue;
    auto found = co_await stat_remote_optional(client, candidate);
    if (!found) co_return unexpected(parse_app_error(found.error()));
    // Any stat answer means the name is taken. Only an empty answer lets the candidate be reserved
    // and returned.
    if (*found) continue;
    reserved.insert(candidate);
    co_return candidate;
  }
}

}  // namespace ombrel::transfers
