#pragma once

// The guard in front of every remote action that would act on a whole tree (a removal, a
// file operation, a mirror): a path that names the server's file-system root is refused
// before any request changes anything. The server decides what a path names, so the text
// alone is not enough: "/..", "/srv/.." and a link to "/" with a trailing slash are the root
// too, and inside a chroot "/" is whatever the server was confined to.

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::files {

// The spelling test: nothing is left once every "/" and "\" is taken away ("" included).
bool spells_filesystem_root(std::string_view path);

// The spelling test, then, for a path the server resolves whole (one ending in "/", "." or
// ".."), the server's REALPATH. The last name of any other path is not followed, as a
// REMOVE does not follow it. A REALPATH that fails (a missing path) names nothing.
asio::awaitable<bool> names_remote_filesystem_root(sftp::SftpClient& client, std::string path);

// Fails with kFilesystemRootRefusal (root_guard.hpp) when the path names the root.
asio::awaitable<Result<void>> refuse_remote_filesystem_root(sftp::SftpClient& client,
                                                            std::string path);

}  // namespace ombrel::files
