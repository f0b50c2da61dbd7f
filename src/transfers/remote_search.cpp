/*
 * Walks a remote folder tree depth-first with an explicit stack, listing each folder once and
 * matching each lowercased name against the lowercased query. search_remote_tree owns the walk and
 * builds the result JSON from the matches, the per-folder listing errors, the scanned count and
 * the truncated and cancelled flags. sftp_search refuses a blank query, registers the operation so
 * it can be cancelled, opens the session, routes progress to an app event and finishes the session
 * with the result. The cancel flag is checked before each folder, after a failed listing and
 * before each name.
 */
#include "transfers/remote_search.hpp"

#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "sftp/file_entry.hpp"
#include "sftp/sftp_requests.hpp"
#include "sftp/sftp_session.hpp"
#include "transfers/operation_registry.hpp"
#include "transfers/record_write.hpp"
#include "transfers/remote_paths.hpp"
#include "transfers/unicode_lower.hpp"

namespace ombrel::transfers {
namespace {

// Names ending in this suffix are neither matched nor descended into.
constexpr std::string_view kPartialSuffix = ".ombrel-part";

bool passes_filters(std::string_view name, bool show_hidden) {
  // Rejects empty, ".", ".." and separator-bearing names, so the walk never climbs back to a
  // parent or builds a malformed path.
  if (!is_plain_file_name(name)) return false;
  if (!show_hidden && name.starts_with('.')) return false;
  return !name.ends_with(kPartialSuffix);
}

bool is_directory(const sftp::Attributes& attributes) {
  // Only entries whose listed type is directory are pushed for descent.
  return attributes.is_type(sftp::kTypeDirectory);
}

}  // namespace

asio::awaitable<Json> search_remote_tree(sftp::SftpClient& client, SearchQuery query,
                                         const ssh::CancelFlag& cancel,
                                         std::function<void(const Json&)> progress) {
  const std::string needle = unicode_lower(query.query);
  // The last folder pushed is popped first, so the walk is depth-first from the root.
  std::vector<std::string> stack{std::move(query.root)};
  std::vector<sftp::FileEntry> entries;
  std::vector<PathResult> errors;
  std::uint64_t scanned = 0;
  bool truncated = false;
  bool cancelled = false;
  auto last_progress = std::chrono::steady_clock::now();
  // Lets a listing stop partway through a folder once cancel is raised.
  const sftp::ListingStop listing_stop = sftp::stop_on_cancel(cancel, "cancelled");

  while (!stack.empty() && !truncated && !cancelled) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    if (cancel.stop_requested()) {
      cancelled = true;
      break;
    }
    auto names = co_await sftp::read_whole_remote_dir(client, folder, listing_stop);
    if (!names) {
      // A listing that failed because of the cancel counts as a cancel, not as an error for that
      // folder.
      if (cancel.stop_requested()) {
        cancelled = true;
        break;
      }
      // Any other failure is recorded against the folder, and the walk goes on with the rest of
      // the stack.
      errors.push_back(PathResult{folder, std::nullopt, "failed", names.error()});
      continue;
    }
    for (sftp::NameEntry& name : *names) {
      if (cancel.stop_requested()) {
        cancelled = true;
        break;
      }
      if (!passes_filters(name.filename, query.show_hidden)) continue;
      // Counts every name that passes the filters, whether it matches or not.
      ++scanned;
      std::string path = join_remote_path(folder, name.filename);
      // A folder is queued for descent and can still match itself below.
      if (is_directory(name.attributes)) stack.push_back(path);
      // The needle was lowercased once up front; lowercasing each name here makes the match ignore
      // case on both sides.
      if (unicode_lower(name.filename).find(needle) != std::string::npos) {
        entries.push_back(sftp::remote_entry_to_file_entry(std::move(name.filename),
                                                           std::move(path), name.attributes));
        // At the limit the inner loop breaks and the outer loop stops on `truncated`; folders
        // still on the stack stay unlisted.
        if (entries.size() >= kSearchMatchLimit) {
          truncated = true;
          break;
        }
      }
      const auto now = std::chrono::steady_clock::now();
      // Time is checked only after a passing name, so a folder with no passing names sends no
      // progress.
      if (now - last_progress >= kSearchProgressInterval) {
        last_progress = now;
        if (progress) {
          Json report = Json::object();
          report["scanned"] = scanned;
          report["found"] = entries.size();
          report["currentPath"] = folder;
          progress(report);
        }
      }
    }
  }

  Json result = Json::object();
  result["entries"] = sftp::file_entries_json(entries);
  result["errors"] = path_results_to_json(errors);
  result["scanned"] = scanned;
  result["truncated"] = truncated;
  result["cancelled"] = cancelled;
  co_return result;
}

asio::awaitable<Expected<Json, AppError>> sftp_search(AppHandle& app, std::string op_id,
                                                      std::string session_id, std::string root,
                                                      std::string query, bool show_hidden) {
  // A query of only white space is refused before any operation is registered or session opened.
  if (trim_unicode_white_space(query).empty()) {
    co_return unexpected(parse_app_error("search query is empty"));
  }
  // The guard registers op_id so a cancel can find it; its cancel flag is handed to the walk.
  auto guard = operation_registry().register_operation(op_id);
  if (!guard) co_return unexpected(std::move(guard).error());
  auto session = co_await sftp::open_sftp_session(std::move(session_id));
  if (!session) co_return unexpected(std::move(session).error());
  const std::string event = "file-search://" + op_id;
  // `event` is copied into the lambda; `app` is captured by reference and used only while the walk
  // runs.
  auto progress = [&app, event](const Json& report) { app.emit(event, report); };
  SearchQuery search{std::move(root), std::move(query), show_hidden};
  Json result = co_await search_remote_tree(session->client(), std::move(search), guard->cancel(),
                                            std::move(progress));
  // The walk itself cannot fail, so its result goes to finish_sftp_session as a success together
  // with the session.
  co_return sftp::finish_sftp_session(Expected<Json, AppError>(std::move(result)), *session);
}

}  // namespace ombrel::transfers
