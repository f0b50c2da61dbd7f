/*
 * Reads every name of the directory, then keeps only the names judged kChild. Each kept name
 * becomes a row whose path joins the caller's directory text with the name.
 */
#include "sftp/remote_listing.hpp"

#include "sftp/listing_name.hpp"
#include "sftp/sftp_requests.hpp"

namespace ombrel::sftp {

asio::awaitable<Result<std::vector<FileEntry>>> list_remote_directory(SftpClient& client,
                                                                      std::string path,
                                                                      const ListingStop& stop) {
  auto names = co_await read_whole_remote_dir(client, path, stop);
  if (!names) co_return unexpected(std::move(names).error());
  std::vector<FileEntry> entries;
  entries.reserve(names->size());
  for (NameEntry& name : *names) {
    if (judge_listed_name(name.filename) != ListedName::kChild) continue;
    std::string joined = join_listing_path(path, name.filename);
    // The filename is moved only here, after the joined path has been built from it, so the path
    // comes from the intact name.
    entries.push_back(
        remote_entry_to_file_entry(std::move(name.filename), std::move(joined), name.attributes));
  }
  co_return entries;
}

}  // namespace ombrel::sftp
