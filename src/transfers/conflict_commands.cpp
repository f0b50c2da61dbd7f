/*
 * Takes a user's answers to a transfer's conflict questions and fixes free local names for renamed
 * downloads. It then hands the answers to the running transfer: it stores them in the spec and in
 * the control slot, tagged with a request number, and wakes the transfer. With a request number
 * given, an answer to a superseded question is refused, as is an answer for a transfer that is
 * done, paused or cancelled. The folder-download setter passes no number, so its answers are
 * tagged with whatever request is current. The entry points without "_in" use the global engine.
 */
#include "transfers/conflict_commands.hpp"

#include <set>

#include "transfers/free_names.hpp"
#include "transfers/local_calls.hpp"

namespace ombrel::transfers {
namespace {

constexpr std::string_view kExpired = "conflict request has expired";

bool answer_expired(const TransferEntry& entry, std::uint64_t request) {
  // The answer is stale once a newer question has replaced `request` or the transfer has stopped
  // running.
  return entry.conflict_request.load() != request || entry.done().load() || entry.paused().load() ||
         entry.cancelled().load();
}

// Every rename gets the first numbered name free on disk and not taken by another rename
// of the same answer; the name asked for is never used itself.
Result<void> choose_free_local_names(ConflictDecisions& decisions) {
  // Names already chosen in this answer are passed along, so two renames never get the same free
  // name.
  std::set<std::string> chosen;
  for (auto& [path, decision] : decisions) {
    if (decision.action != DownloadConflict::Action::kRename) continue;
    // Finding a free name means looking at the disk, which is why this runs on the blocking pool.
    auto free = free_local_name(decision.local_path, chosen);
    if (!free) return unexpected(std::move(free).error());
    decision.local_path = std::move(*free);
  }
  return {};
}

}  // namespace

asio::awaitable<Result<void>> apply_conflict_decisions(TransferEngine& engine,
                                                       std::string transfer_id,
                                                       std::optional<std::uint64_t> request,
                                                       ConflictDecisions decisions) {
  TransferHandle entry = engine.board.registry.find(transfer_id);
  if (!entry) co_return unexpected("transfer not found: " + transfer_id);
  // Without a request, the current request number is read once here and used as the tag.
  const std::uint64_t expected = request.value_or(entry->conflict_request.load());
  std::optional<TransferSpec> spec = entry->spec().get();
  if (!spec) co_return unexpected(std::string("transfer has no spec"));
  if (spec->direction == TransferDirection::kDownload) {
    // The lambda captures `decisions` by reference; the coroutine frame stays alive until the
    // await returns.
    auto named = co_await on_blocking_pool([&] { return choose_free_local_names(decisions); });
    if (!named) co_return named;
  }
  // Checked again after the naming await, because the transfer may have moved on in the meantime;
  // transfer_resolve_conflicts_in also checks first to fail before any disk work.
  if (request && answer_expired(*entry, expected)) co_return unexpected(std::string(kExpired));
  entry->spec().with([&](std::optional<TransferSpec>& current) {
    // The spec gets a copy before the originals are moved into the control slot below, so this
    // step must stay ahead of that move.
    if (current) current->conflicts = decisions;
  });
  // The slot carries `expected` so the transfer can match the answer to the question it asked, and
  // the notify that follows wakes it to read the slot.
  entry->control->conflict_decisions.set(ConflictDecisionSlot{expected, std::move(decisions)});
  entry->control->conflict_notify.notify();
  co_return Result<void>{};
}

asio::awaitable<Result<void>> transfer_resolve_conflicts_in(TransferEngine& engine,
                                                            std::string transfer_id,
                                                            std::uint64_t request,
                                                            ConflictDecisions decisions) {
  TransferHandle entry = engine.board.registry.find(transfer_id);
  if (!entry) co_return unexpected("transfer not found: " + transfer_id);
  if (answer_expired(*entry, request)) co_return unexpected(std::string(kExpired));
  co_return co_await apply_conflict_decisions(engine, transfer_id, request, std::move(decisions));
}

asio::awaitable<Result<void>> sftp_download_dir_set_conflicts_in(TransferEngine& engine,
                                                                 std::string transfer_id,
                                                                 ConflictDecisions decisions) {
  co_return co_await apply_conflict_decisions(engine, std::move(transfer_id), std::nullopt,
                                              std::move(decisions));
}

asio::awaitable<Result<void>> transfer_resolve_conflicts(std::string transfer_id,
                                                         std::uint64_t request,
                                                         ConflictDecisions decisions) {
  co_return co_await transfer_resolve_conflicts_in(transfer_engine(), std::move(transfer_id),
                                                   request, std::move(decisions));
}

asio::awaitable<Result<void>> sftp_download_dir_set_conflicts(std::string transfer_id,
                                                              ConflictDecisions decisions) {
  co_return co_await sftp_download_dir_set_conflicts_in(transfer_engine(), std::move(transfer_id),
                                                        std::move(decisions));
}

}  // namespace ombrel::transfers
