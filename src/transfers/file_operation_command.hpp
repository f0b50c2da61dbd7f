#pragma once

// file_operation: one action on a list of paths, local or on one host over a single SFTP
// session, answered with one PathResult per path (and the per-entry records of a
// permission change). Each finished path is announced on "file-operation://<opId>";
// file_operation_cancel stops the operation at its next check and is not an error.
//
// Every action refuses a file-system root, by its spelling and by what the path resolves to
// ("/..", "/./" and "/srv/.." name "/" too): locally as a removal resolves it
// (files/root_guard.hpp), remotely through the server's REALPATH
// (files/remote_root_guard.hpp). A path that cannot be resolved keeps the spelling test, and
// the action then reports its own error.

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "transfers/file_operation_request.hpp"

namespace ombrel::transfers {

asio::awaitable<Expected<Json, AppError>> file_operation(AppHandle& app,
                                                         FileOperationRequest request);

// The target a path gets: the new name of a rename, else the destination folder joined
// with the path's last name; nothing without them.
std::optional<std::string> file_operation_target(const FileOperationRequest& request,
                                                 const std::string& path);

}  // namespace ombrel::transfers
