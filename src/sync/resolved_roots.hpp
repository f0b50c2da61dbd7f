#pragma once

// Whether a sync root is the file-system root once resolved. The textual checks of rules and
// plans see "/" and "//" but not what a root names: a scan reads a root through (the local
// side lists "<root>/"), so a root given as a link to "/", or as "/srv/.." on the server, is
// "/" all the same, and a mirror of it deletes whatever the other side lacks.

#include <string>

#include <asio/awaitable.hpp>

#include "sftp/sftp_client.hpp"

namespace ombrel::sync {

// By the system's resolution, a link at the end of `root` followed. A root that does not
// resolve (missing) is not the root; its scan fails on its own.
bool local_root_is_filesystem_root(const std::string& root);

// By its spelling, then by the server's REALPATH of the root read as a folder.
asio::awaitable<bool> remote_root_is_filesystem_root(sftp::SftpClient& client,
                                                     const std::string& root);

}  // namespace ombrel::sync
