/*
 * Runs the one check a single-file transfer makes before its bytes move. A remote LSTAT on a
 * short-lived session under the prepare slot and a local lstat on the blocking pool give the
 * existence and size of both ends. The source size is stored as the entry's total; an existing
 * target turns into one conflict question, asked after the session and slot are given back. Skip
 * records a result and ends the transfer, rename picks a new path, overwrite changes nothing, and
 * every path that proceeds stores the spec and marks the entry prepared.
 */
#include "transfers/transfer_prepare.hpp"

#include <cerrno>
#include <set>

#include <sys/stat.h>

#include "base/os_error.hpp"
#include "sftp/sftp_session.hpp"
#include "transfers/folder_policy.hpp"
#include "transfers/free_names.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/transfer_metadata.hpp"

namespace ombrel::transfers {
namespace {

using RemoteInfo = std::optional<sftp::Attributes>;

// Runs `step` on an SFTP session of its own under the remote target's prepare slot; the
// session is closed and the slot given back before the result returns.
template <class T, class Step>
asio::awaitable<Expected<T, AppError>> on_prepare_session(WorkerContext context,
                                                          TransferEntry& entry,
                                                          const TransferSpec& spec, Step step) {
  // Awaited calls take named arguments: g++ 12 may destroy the temporaries of a co_await
  // expression twice.
  const std::string slot_key = std::string(kPrepareSlotPrefix) + spec.remote_path;
  // The slot key is the prefix plus the remote path, so the slot is tied to the remote target
  // rather than to the transfer.
  auto slot = co_await context.engine.scheduler.acquire(entry, slot_key, true);
  if (!slot) co_return unexpected(parse_app_error(slot.error()));
  auto session = co_await sftp::open_sftp_session(spec.session_id);
  if (!session) {
    // The slot is given back on this early return too, since no session exists for
    // finish_sftp_session to close.
    context.engine.scheduler.release(*slot);
    co_return unexpected(session.error());
  }
  Expected<T, AppError> result = co_await step(session->client());
  // The step's result passes through finish_sftp_session before the slot goes back, so the session
  // is closed while the slot is still held.
  result = sftp::finish_sftp_session(std::move(result), *session);
  context.engine.scheduler.release(*slot);
  co_return result;
}

struct LocalInfo {
  bool exists = false;
  std::uint64_t size = 0;
};

asio::awaitable<Expected<LocalInfo, AppError>> local_info_of(const std::string& path) {
  const auto examine = [&path]() -> Result<LocalInfo> {
    struct stat status {};
    // lstat: a symbolic link counts as existing with its own size, not its target's.
    if (::lstat(path.c_str(), &status) == 0) {
      return LocalInfo{true, static_cast<std::uint64_t>(status.st_size)};
    }
    // A missing path is no error: it yields exists false and size 0; any other errno becomes "stat
    // <path>: <reason>".
    if (errno == ENOENT) return LocalInfo{};
    return unexpected("stat " + path + ": " + os_error_text(errno));
  };
  auto found = co_await on_blocking_pool(examine);
  if (!found) co_return unexpected(parse_app_error(found.error()));
  co_return *found;
}

std::uint64_t remote_size(const sftp::Attributes& attributes) {
  // A server that leaves out the size makes the size read as 0, both as a source total and as an
  // existing size.
  return attributes.has(sftp::kAttrSize) ? attributes.size : 0;
}

// Asks the one question and waits for its answer: the decision for the remote path, where
// an answer without one means overwrite.
asio::awaitable<Expected<DownloadConflict, AppError>> ask_about_target(
    WorkerContext context, const std::string& transfer_id, const TransferSpec& spec,
    TransferEntry& entry, std::uint64_t source_size, std::uint64_t existing_size) {
  // Clearing the last decision first keeps an answer given to an earlier question from being taken
  // as the answer to this one.
  entry.control->conflict_decisions.set(std::nullopt);
  TransferProgress question;
  question.total = source_size;
  question.stage = "awaiting-conflicts";
  // One candidate: the source size against the size of what is already at the target.
  question.needs_conflicts = std::vector<ConflictCandidate>{
      {spec.remote_path, spec.local_path, source_size, existing_size}};
  // Because the report carries needs_conflicts, report_transfer_progress also raises the entry's
  // conflict_request count.
  report_transfer_progress(context.engine.board, context.events, transfer_channel(transfer_id),
                           question);
  auto decisions = co_await wait_conflict_decision(entry);
  if (!decisions) co_return unexpected(std::move(decisions).error());
  auto found = decisions->find(spec.remote_path);
  // A decision map without this remote path gives the default DownloadConflict, which is
  // overwrite.
  if (found == decisions->end()) co_return DownloadConflict{};
  co_return found->second;
}

void record_skip(TransferEntry& entry, const TransferSpec& spec, std::uint64_t source_size) {
  entry.details.with([&](std::vector<PathResult>& details) {
    details.push_back(
        PathResult{spec.remote_path, spec.local_path, "skipped", "conflict decision"});
  });
  // Setting the byte count to the source size lets the skipped transfer read as fully moved, e.g.
  // 4096 of 4096.
  entry.transferred().store(source_size);
}

}  // namespace

asio::awaitable<Expected<PrepareOutcome, AppError>> prepare_single_file(WorkerContext context,
                                                                        std::string transfer_id,
                                                                        TransferSpec& spec,
                                                                        TransferHandle entry) {
  const bool upload = spec.direction == TransferDirection::kUpload;
  auto remote = co_await on_prepare_session<RemoteInfo>(
      context, *entry, spec,
      [&](sftp::SftpClient& client) -> asio::awaitable<Expected<RemoteInfo, AppError>> {
        // Only the LSTAT runs under the slot; the local check and any question follow after the
        // session is closed.
        auto found = co_await stat_remote_optional(client, spec.remote_path);
        if (!found) co_return unexpected(parse_app_error(found.error()));
        co_return std::move(*found);
      });
  if (!remote) co_return unexpected(std::move(remote).error());
  auto local = co_await local_info_of(spec.local_path);
  if (!local) co_return unexpected(std::move(local).error());

  // For a download the remote path is the source and must exist; for an upload a missing remote
  // path only means there is no target.
  if (!upload && !*remote) co_return unexpected(parse_app_error("remote source file not found"));
  if (upload && !local->exists) {
    co_return unexpected(parse_app_error("local source file not found"));
  }
  // Example: an upload of a 10 MiB local file onto an existing 3 MiB remote file gives total 10
  // MiB and existing size 3 MiB.
  const std::uint64_t source_size = upload ? local->size : remote_size(**remote);
  entry->total().store(source_size);

  const bool target_exists = upload ? remote->has_value() : local->exists;
  if (target_exists) {
    const std::uint64_t existing_size = upload ? remote_size(**remote) : local->size;
    auto decision =
        co_await ask_about_target(context, transfer_id, spec, *entry, source_size, existing_size);
    if (!decision) co_return unexpected(std::move(decision).error());
    using Action = DownloadConflict::Action;
    // A skipped transfer returns before the spec is stored and is not marked prepared.
    if (decision->action == Action::kSkip) {
      record_skip(*entry, spec, source_size);
      co_return PrepareOutcome::kSkipped;
    }
    if (decision->action == Action::kRename) {
      if (upload) {
        // The free name is sought on a second short session and slot, taken after the user has
        // answered.
        auto free_name = co_await on_prepare_session<std::string>(
            context, *entry, spec,
            [&](sftp::SftpClient& client) -> asio::awaitable<Expected<std::string, AppError>> {
              // An empty reserved set: only names the server already holds are avoided.
              std::set<std::string> reserved;
              auto free = co_await free_remote_name(client, spec.remote_path, reserved);
              if (!free) co_return unexpected(parse_app_error(free.error()));
              co_return std::move(*free);
            });
        if (!free_name) co_return unexpected(std::move(free_name).error());
        spec.remote_path = std::move(*free_name);
      } else {
        // A download rename takes the local path carried in the decision itself.
        spec.local_path = decision->local_path;
      }
    }
  }
  // Overwrite and a missing target fall through here unchanged; the stored spec holds any renamed
  // path.
  entry->prepared.store(true);
  entry->spec().set(spec);
  co_return PrepareOutcome::kProceed;
}

}  // namespace ombrel::transfers
