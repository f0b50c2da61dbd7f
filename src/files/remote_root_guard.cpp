/*
 * Decides whether a remote path names the server's file-system root: first by its spelling alone,
 * then by asking the server's REALPATH when the path ends in a form the server resolves whole.
 */
#include "files/remote_root_guard.hpp"

#include <utility>

#include "files/root_guard.hpp"
#include "sftp/sftp_requests.hpp"

namespace ombrel::files {

bool spells_filesystem_root(std::string_view path) {
  // "", "/", "//" and "\\" all pass this test; "/." does not, and is left to the REALPATH check.
  return path.find_first_not_of("/\\") == std::string_view::npos;
}

asio::awaitable<bool> names_remote_filesystem_root(sftp::SftpClient& client, std::string path) {
  if (spells_filesystem_root(path)) co_return true;
  // A path whose last name is a plain name is answered without any request to the server.
  if (!ends_in_directory_spelling(path)) co_return false;
  auto resolved = co_await sftp::remote_realpath(client, path);
  // A failed REALPATH answers false.
  co_return resolved.has_value() && spells_filesystem_root(*resolved);
}

asio::awaitable<Result<void>> refuse_remote_filesystem_root(sftp::SftpClient& client,
                                                            std::string path) {
  // Named first: GCC 12 miscompiles a co_await that is itself the condition of an if.
  const bool root = co_await names_remote_filesystem_root(client, std::move(path));
  if (root) co_return unexpected(std::string(kFilesystemRootRefusal));
  co_return Result<void>{};
}

}  // namespace ombrel::files
