#include "sync/resolved_roots.hpp"

#include "files/remote_root_guard.hpp"
#include "files/root_guard.hpp"

namespace ombrel::sync {
namespace {

// The spelling under which the guards resolve the whole path, as a scan of the root does.
std::string read_through(const std::string& root) { return root + "/"; }

}  // namespace

bool local_root_is_filesystem_root(const std::string& root) {
  return !files::refuse_filesystem_root(read_through(root));
}

asio::awaitable<bool> remote_root_is_filesystem_root(sftp::SftpClient& client,
                                                     const std::string& root) {
  co_return co_await files::names_remote_filesystem_root(client, read_through(root));
}

}  // namespace ombrel::sync
