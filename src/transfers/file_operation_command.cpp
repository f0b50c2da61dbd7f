/*
 * Runs one file action over each distinct requested path, either locally on the blocking pool or
 * remotely over one SFTP session opened for the whole request. file_operation first validates the
 * action and mode, then registers the op id. It builds a transfer entry whose cancel flag follows
 * the registration's stop token, and opens the session only after that registration succeeds. Each
 * path then gets a target, goes through execute_file_operation to run_local or run_remote, and
 * yields a PathResult that is emitted on the operation's event. A cancellation ends the loop, and
 * every path not yet reached is recorded as skipped.
 */
#include "transfers/file_operation_command.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <utility>
#include <vector>

#include "base/lossy_utf8.hpp"
#include "files/local_entry.hpp"
#include "files/remote_root_guard.hpp"
#include "files/root_guard.hpp"
#include "sftp/sftp_requests.hpp"
#include "sftp/sftp_session.hpp"
#include "transfers/local_file_operations.hpp"
#include "transfers/operation_registry.hpp"
#include "transfers/record_write.hpp"
#include "transfers/remote_file_operations.hpp"
#include "transfers/remote_paths.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::transfers {
namespace {

// Any other action is refused before the operation is registered or a session is opened.
const std::set<std::string, std::less<>> kActions = {"copy", "move", "delete", "chmod", "rename"};

// The last name of a local path; empty for "..", "." or a path that is only separators.
std::string last_local_name(std::string_view path) {
  // For example, "/a/b/./" becomes "/a/b/.", and the loop below cuts it to "/a/b", so the name is
  // "b"; "/a/.." yields an empty name.
  path = without_trailing_slashes(path);
  while (path.ends_with("/.")) path = without_trailing_slashes(path.substr(0, path.size() - 2));
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name == "." || name == ".." ? std::string() : std::string(name);
}

// Unlike the local form, "." and ".." are kept as names; "/srv/dir/" gives "dir", and a path with
// no slash is returned whole.
std::string last_remote_name(std::string_view path) {
  path = without_trailing_slashes(path);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Holds only references into file_operation's loop (the request, the current path, its target, the
// registry's cancel source), so a PathWork must not outlive one iteration.
struct PathWork {
  const FileOperationRequest& request;
  const std::string& path;
  const std::optional<std::string>& target;
  const ssh::CancelFlag& cancel;
};

// Checks run in order: root refusal first, then chmod is refused outright because only the remote
// side supports it, delete needs no target, and everything else needs one. Any action other than
// copy, delete or chmod, so move and rename, ends in rename_local_entry.
Result<void> run_local(const PathWork& work) {
  if (auto refused = files::refuse_filesystem_root(work.path); !refused) return refused;
  const std::string& action = work.request.action;
  if (action == "chmod") return unexpected(std::string("operation requires a remote connection"));
  if (action == "delete") return delete_local_tree(work.path, work.cancel);
  if (!work.target) return unexpected(std::string("destination is required"));
  if (action == "copy") return copy_local_tree(work.path, *work.target, work.cancel);
  return rename_local_entry(work.path, *work.target);
}

// delete and chmod work without a target. chmod dereferences mode, which file_operation has
// already required for that action, and its per-entry records go into `children`. Move and rename
// both fall through to rename_remote_entry.
asio::awaitable<Result<void>> run_remote(const PathWork& work, sftp::SftpSession& session,
                                         TransferEntry& entry, std::vector<PathResult>& children) {
  sftp::SftpClient& client = session.client();
  if (auto refused = co_await files::refuse_remote_filesystem_root(client, work.path); !refused) {
    co_return refused;
  }
  const std::string& action = work.request.action;
  if (action == "delete") co_return co_await delete_remote_tree(client, work.path, work.cancel);
  if (action == "chmod") {
    co_return co_await chmod_remote_tree(client, work.path, *work.request.mode,
                                         work.request.recursive, work.cancel, children);
  }
  if (!work.target) co_return unexpected(std::string("destination is required"));
  if (action == "copy") {
    // The gates tie the copy to the transfer scheduler and the operation's entry, so a copy
    // waiting for a slot sees the entry's cancel flag.
    CopyGates gates{transfer_engine().scheduler, entry};
    co_return co_await copy_remote_tree(session.shared_client(), work.path, *work.target,
                                        work.cancel, gates);
  }
  co_return co_await rename_remote_entry(client, work.path, *work.target);
}

asio::awaitable<Result<void>> execute_file_operation(AppHandle& app, const PathWork& work,
                                                     sftp::SftpSession* session,
                                                     TransferEntry& entry,
                                                     std::vector<PathResult>& children) {
  // A path started after cancellation fails at once, without touching the file system.
  if (work.cancel.stop_requested()) co_return unexpected(std::string(kOperationCancelled));
  if (work.request.action == "rename") {
    const auto& names = work.request.names;
    // The default iterator is never compared, because the test below checks `!names` first.
    auto name =
        names ? names->find(work.path) : std::map<std::string, std::string>::const_iterator();
    if (!names || name == names->end() || !is_plain_file_name(name->second)) {
      co_return unexpected(std::string("rename requires a filename without path separators"));
    }
  }
  // The spelling test runs before any server call or blocking trip, so a root spelling is refused
  // even when it cannot be resolved.
  if (files::spells_filesystem_root(work.path)) {
    co_return unexpected(std::string(files::kFilesystemRootRefusal));
  }
  if (session != nullptr) co_return co_await run_remote(work, *session, entry, children);
  // The lambda captures `work` by reference, which holds because the call is awaited here.
  co_return co_await app.runtime().run_blocking([&work] { return run_local(work); });
}

// The operation's transfer entry: never registered or journaled, but its cancel is the
// operation's, so that a copy waiting for a scheduler slot stops with it.
std::shared_ptr<TransferEntry> operation_entry(const FileOperationRequest& request) {
  auto entry = std::make_shared<TransferEntry>();
  if (request.session_id) {
    auto host = transfer_engine().sessions.host_of_session(*request.session_id);
    // With no host known for the session, the session id itself stands in as host_id.
    std::string host_id = host ? host->id : *request.session_id;
    entry->presentation.with([&](Presentation& p) { p.host_id = std::move(host_id); });
  }
  return entry;
}

}  // namespace

std::optional<std::string> file_operation_target(const FileOperationRequest& request,
                                                 const std::string& path) {
  const bool remote = request.session_id.has_value();
  if (request.action == "rename") {
    if (!request.names) return std::nullopt;
    auto name = request.names->find(path);
    if (name == request.names->end()) return std::nullopt;
    // A rename keeps the entry in its folder: "/srv/a/x.txt" with new name "y.txt" gives
    // "/srv/a/y.txt".
    if (remote) return join_remote_path(remote_parent(path), name->second);
    const std::string parent = std::filesystem::path(path).parent_path().string();
    // A bare local name such as "x.txt" has an empty parent, so the target is the new name alone.
    return decode_utf8_lossy(parent.empty() ? name->second
                                            : files::join_local_path(parent, name->second));
  }
  if (!request.destination) return std::nullopt;
  if (remote) return join_remote_path(*request.destination, last_remote_name(path));
  // A local path "/home/u/a.txt" with destination "/tmp" gives "/tmp/a.txt".
  return decode_utf8_lossy(files::join_local_path(*request.destination, last_local_name(path)));
}

asio::awaitable<Expected<Json, AppError>> file_operation(AppHandle& app,
                                                         FileOperationRequest request) {
  if (!kActions.contains(request.action)) {
    co_return unexpected(parse_app_error("unsupported file operation"));
  }
  // 07777 allows the setuid, setgid and sticky bits along with rwx; the 32-bit bound was already
  // applied by from_json.
  if (request.action == "chmod" && (!request.mode || *request.mode > 07777)) {
    co_return unexpected(parse_app_error("permissions must be between 0000 and 7777"));
  }
  // Registration comes before the session opens, so a failed registration opens nothing.
  auto guard = operation_registry().register_operation(request.op_id);
  if (!guard) co_return unexpected(std::move(guard).error());
  std::optional<sftp::SftpSession> session;
  if (request.session_id) {
    auto opened = co_await sftp::open_sftp_session(*request.session_id);
    if (!opened) co_return unexpected(std::move(opened).error());
    session.emplace(std::move(*opened));
  }
  std::shared_ptr<TransferEntry> entry = operation_entry(request);
  // The callback sets the entry's cancel flag when the registry's stop is requested (at once if it
  // already was) and is unregistered when this scope ends.
  std::stop_callback cancel_entry(guard->cancel().get_token(),
                                  [entry] { entry->cancelled().store(true); });

  const std::string event = "file-operation://" + request.op_id;
  std::vector<PathResult> results;
  std::set<std::string> seen;
  for (const std::string& path : request.paths) {
    // A repeated path is skipped silently; only its first occurrence gets a result.
    if (!seen.insert(path).second) continue;
    const std::optional<std::string> target = file_operation_target(request, path);
    std::vector<PathResult> children;
    const PathWork work{request, path, target, guard->cancel()};
    Result<void> outcome =
        co_await execute_file_operation(app, work, session ? &*session : nullptr, *entry, children);
    // Cancellation is read after the work, so a path that succeeded while cancel arrived is still
    // recorded as "cancelled".
    const bool cancelled = guard->cancelled();
    PathResult record{path, target, cancelled ? "cancelled" : (outcome ? "completed" : "failed"),
                      std::nullopt};
    if (!outcome) record.message = format_app_error(parse_app_error(outcome.error()));
    results.push_back(std::move(record));
    for (PathResult& child : children) results.push_back(std::move(child));
    app.emit(event, path_result_to_json(results.back()));
    if (cancelled) {
      // Only paths never started get a "skipped" record, and no event is emitted for them.
      for (const std::string& rest : request.paths) {
        if (!seen.contains(rest)) {
          results.push_back(PathResult{rest, std::nullopt, "skipped", "operation cancelled"});
        }
      }
      break;
    }
  }
  Expected<Json, AppError> reply(path_results_to_json(results));
  if (session) co_return sftp::finish_sftp_session(std::move(reply), *session);
  co_return reply;
}

}  // namespace ombrel::transfers
