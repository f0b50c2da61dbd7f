/*
 * Checks the source again before touching the partial, so a file that changed keeps its partial.
 * Only an unchanged file, still claiming its old size, has its partial removed and gets the
 * longer-than-announced text.
 */
#include "transfers/announced_size.hpp"

#include "transfers/file_download.hpp"
#include "transfers/local_partial.hpp"

namespace ombrel::transfers {

asio::awaitable<std::string> read_past_announced_size(sftp::SftpClient& client,
                                                      std::string remote_path,
                                                      sftp::Attributes start, std::string partial) {
  Result<void> same = co_await source_changed_check(client, remote_path, start);
  if (!same) co_return std::move(same).error();
  remove_local_quietly(partial);
  co_return "remote file " + remote_path + " is longer than the " + std::to_string(start.size) +
      " bytes its size announced: partial removed, target untouched";
}

}  // namespace ombrel::transfers
