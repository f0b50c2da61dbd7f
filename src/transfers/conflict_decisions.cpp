/*
 * Turns a user's conflict answers into stored decisions. apply_conflict_decisions looks the
 * transfer up and, for a download, gives each rename answer a concrete free local name through
 * free_local_name. It then writes the map into the transfer's spec and into the control's decision
 * slot, tagged with the request number it answers. transfer_resolve_conflicts_in checks that the
 * named request is still open before that work, and apply_conflict_decisions checks again after
 * it, because the filesystem probing takes time during which the question can change. The two
 * unsuffixed entry points run the same code on the process-wide engine.
 */
#include "transfers/conflict_decisions.hpp"

#include <cerrno>
#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"

namespace ombrel::transfers {
namespace {

// True when an answer for request `expected` may no longer be applied: the entry now asks a
// different question, or it has finished, been paused or been cancelled.
bool expired(const TransferEntry& entry, std::uint64_t expected) {
  return entry.conflict_request.load() != expected || entry.done().load() ||
         entry.paused().load() || entry.cancelled().load();
}

// Every rename answer of a download gets its concrete free name; the requested name
// itself is never taken.
Result<void> choose_rename_targets(ConflictDecisions& decisions) {
  // Names already handed out in this call. Two rename answers that ask for the same local path
  // therefore get different numbers: both asking for dir/a.txt become dir/a (1).txt and dir/a
  // (2).txt when neither exists on disk.
  std::set<std::string> chosen;
  for (auto& [path, decision] : decisions) {
    if (decision.action != DownloadConflict::Action::kRename) continue;
    auto target = free_local_name(decision.local_path, chosen);
    // The first failing lookup aborts the whole map, and apply_conflict_decisions then returns
    // before storing anything.
    if (!target) return unexpected(std::move(target).error());
    chosen.insert(*target);
    decision.local_path = std::move(*target);
  }
  return {};
}

}  // namespace

Result<std::string> free_local_name(const std::string& requested,
                                    const std::set<std::string>& taken) {
  const std::filesystem::path path(requested);
  // A requested path without a folder part, such as "a.txt", is refused.
  if (!path.has_parent_path()) return unexpected(std::string("rename target has no parent"));
  const std::string stem = decode_utf8_lossy(path.stem().string());
  const std::string extension = path.has_extension() ? path.extension().string() : "";
  // Counting starts at 1, so the requested name itself is never a candidate; the loop ends only
  // when a candidate is free or a stat fails. For "/d/archive.tar.gz" the stem is "archive.tar"
  // and the extension ".gz", giving "/d/archive.tar (1).gz"; ".bashrc" has no extension and gives
  // ".bashrc (1)".
  for (std::uint64_t n = 1;; ++n) {
    const std::filesystem::path candidate =
        path.parent_path() / (stem + " (" + std::to_string(n) + ")" + extension);
    struct stat status {};
    // lstat does not follow links, so a dangling symbolic link still occupies its name.
    if (::lstat(candidate.c_str(), &status) == 0) continue;
    // Only ENOENT means the name is free; any other failure, such as a permission error, ends the
    // search with an error.
    if (errno != ENOENT) {
      return unexpected("stat " + candidate.string() + ": " + os_error_text(errno));
    }
    // The candidate is checked against `taken` and returned in its lossy UTF-8 spelling.
    std::string text = decode_utf8_lossy(candidate.string());
    if (taken.contains(text)) continue;
    return text;
  }
}

Result<void> apply_conflict_decisions(TransferEngine& engine, const std::string& transfer_id,
                                      std::optional<std::uint64_t> request,
                                      ConflictDecisions decisions) {
  auto found = engine.board.registry.lookup(transfer_id);
  if (!found) return unexpected(std::move(found).error());
  TransferEntry& entry = **found;
  // Without a request number, the answer is tagged with whatever request is current at this
  // moment; take_current_decision later drops it if the entry has moved on by then.
  const std::uint64_t expected = request.value_or(entry.conflict_request.load());
  std::optional<TransferSpec> spec = entry.spec().get();
  if (!spec) return unexpected(std::string("transfer has no spec"));
  // Rename targets are resolved here only for downloads; decisions of other directions are stored
  // as given.
  if (spec->direction == TransferDirection::kDownload) {
    if (auto chosen = choose_rename_targets(decisions); !chosen) return chosen;
  }
  // This check comes after the rename probing, so it reflects the state just before the store;
  // without a request number, no expiry check is made at all.
  if (request && expired(entry, expected)) {
    return unexpected(std::string(kConflictRequestExpired));
  }
  // The copy above was only read for its direction. The store goes through with() on the live spec
  // and is skipped if the spec has gone in the meantime.
  entry.spec().with([&](std::optional<TransferSpec>& current) {
    if (current) current->conflicts = decisions;
  });
  // Set after the spec holds the answers and tagged with `expected`, so the waiting worker can
  // tell which question it answers.
  entry.control->conflict_decisions.set(ConflictDecisionSlot{expected, std::move(decisions)});
  return {};
}

Result<void> transfer_resolve_conflicts_in(TransferEngine& engine, const std::string& transfer_id,
                                           std::uint64_t request, ConflictDecisions decisions) {
  auto found = engine.board.registry.lookup(transfer_id);
  if (!found) return unexpected(std::move(found).error());
  // Checked before the rename probing so that an answer to an old question fails fast;
  // apply_conflict_decisions checks again afterwards.
  if (expired(**found, request)) return unexpected(std::string(kConflictRequestExpired));
  return apply_conflict_decisions(engine, transfer_id, request, std::move(decisions));
}

Result<void> transfer_resolve_conflicts(std::string transfer_id, std::uint64_t request,
                                        ConflictDecisions decisions) {
  return transfer_resolve_conflicts_in(transfer_engine(), transfer_id, request,
                                       std::move(decisions));
}

Result<void> sftp_download_dir_set_conflicts(std::string transfer_id, ConflictDecisions decisions) {
  return apply_conflict_decisions(transfer_engine(), transfer_id, std::nullopt,
                                  std::move(decisions));
}

}  // namespace ombrel::transfers
