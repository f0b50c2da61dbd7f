#pragma once

// sftp_search: finds files and folders whose names contain a text, ignoring case, below a
// remote folder over one SFTP session. Links are never entered, hidden names are skipped
// unless asked for, partial files of unfinished transfers are ignored, and the walk stops at
// 10,000 matches. Progress goes out on "file-search://<opId>" at most every 100 ms; a cancel
// through file_operation_cancel answers what was found so far.

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "sftp/sftp_client.hpp"
#include "ssh/progress/progress_operations.hpp"

namespace ombrel::transfers {

inline constexpr std::size_t kSearchMatchLimit = 10'000;
inline constexpr std::chrono::milliseconds kSearchProgressInterval{100};

struct SearchQuery {
  std::string root;
  std::string query;
  bool show_hidden = false;
};

// The walk on an open client; the SearchResult object. `progress` gets each SearchProgress.
asio::awaitable<Json> search_remote_tree(sftp::SftpClient& client, SearchQuery query,
                                         const ssh::CancelFlag& cancel,
                                         std::function<void(const Json&)> progress);

asio::awaitable<Expected<Json, AppError>> sftp_search(AppHandle& app, std::string op_id,
                                                      std::string session_id, std::string root,
                                                      std::string query, bool show_hidden);

}  // namespace ombrel::transfers
