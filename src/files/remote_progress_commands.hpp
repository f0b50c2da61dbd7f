#pragma once

// The remote tree commands: sftp_delete without progress, and the deletions and folder
// creation that report on "fs-progress://<opId>" and stop on fsop_cancel. Each opens one
// SFTP session of its own. The progress commands answer null after a cancel too; their
// final event says how they ended. A session that cannot be opened is the answer, with no
// event at all. A deletion refuses any path that names the server's file-system root
// (remote_root_guard.hpp), and a list with one such path is refused before its first path
// is touched.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "sftp/remote_path_argument.hpp"

namespace ombrel::files {

// `raw_path`, when given, is the path's bytes in place of the text `path`.
asio::awaitable<Expected<void, AppError>> sftp_delete(std::string session_id, std::string path,
                                                      sftp::RawPathArgument raw_path);

asio::awaitable<Expected<void, AppError>> sftp_delete_with_progress(AppHandle& app,
                                                                    std::string op_id,
                                                                    std::string session_id,
                                                                    std::string path);

// The paths one after the other; the first failure or a cancel ends the whole list.
asio::awaitable<Expected<void, AppError>> sftp_delete_many_with_progress(
    AppHandle& app, std::string op_id, std::string session_id, std::vector<std::string> paths);

// The missing directories from the top-most down to `path`, each MKDIR then mode 0755. An
// existing entry of any kind at `path` means nothing to create.
asio::awaitable<Expected<void, AppError>> sftp_mkdir_with_progress(AppHandle& app,
                                                                   std::string op_id,
                                                                   std::string session_id,
                                                                   std::string path);

}  // namespace ombrel::files
