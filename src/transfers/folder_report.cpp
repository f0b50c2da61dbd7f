/*
 * Turns a folder worker's FolderReport into a TransferProgress and publishes it through the board
 * and the channel's events. report_folder_progress fills the report from the entry's own counters,
 * with the per-file byte fields set to 0. join_error_texts merges a folder's failure texts into
 * one.
 */
#include "transfers/folder_report.hpp"

namespace ombrel::transfers {

void send_folder_report(WorkerContext context, const std::string& channel,
                        const FolderReport& report) {
  TransferProgress progress;
  progress.transferred = report.transferred;
  progress.total = report.total;
  // The paused field is only ever set here, never cleared, so a running report keeps the
  // TransferProgress default.
  if (report.paused) progress.paused = true;
  progress.folder = report.folder;
  progress.stage = report.stage;
  progress.needs_conflicts = report.candidates;
  report_transfer_progress(context.engine.board, context.events, channel, progress);
}

void report_folder_progress(WorkerContext context, const std::string& channel,
                            const TransferEntry& entry, std::uint64_t total_files,
                            std::uint64_t completed_files, std::string current_file,
                            std::string stage,
                            std::optional<std::vector<ConflictCandidate>> candidates) {
  // Built whole: g++ 12 at -O2 takes an assignment or emplace into the empty optional for
  // a read of the string it is about to replace (maybe-uninitialized).
  const FolderReport report{
      .transferred = entry.transferred().load(),
      .total = entry.total().load(),
      .folder = FolderProgress{total_files, completed_files, std::move(current_file), 0, 0},
      .stage = std::move(stage),
      .candidates = std::move(candidates),
  };
  send_folder_report(context, channel, report);
}

std::string join_error_texts(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) {
    // The separator goes only between texts. For example, {"a", "b"} gives "a; b", and an empty
    // list gives an empty string.
    if (!all.empty()) all += "; ";
    all += text;
  }
  return all;
}

}  // namespace ombrel::transfers
