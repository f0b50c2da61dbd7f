#pragma once

// The progress reports of the folder workers: the entry's counters, the folder record and
// the stage, and the conflict candidates when a question is asked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfers/transfer_entry.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

struct FolderReport {
  std::uint64_t transferred = 0;
  std::uint64_t total = 0;
  std::optional<FolderProgress> folder;
  std::string stage;
  bool paused = false;
  std::optional<std::vector<ConflictCandidate>> candidates;
};

void send_folder_report(WorkerContext context, const std::string& channel,
                        const FolderReport& report);

// The folder upload's report: the entry's counters, a folder record without per-file bytes.
void report_folder_progress(WorkerContext context, const std::string& channel,
                            const TransferEntry& entry, std::uint64_t total_files,
                            std::uint64_t completed_files, std::string current_file,
                            std::string stage,
                            std::optional<std::vector<ConflictCandidate>> candidates = {});

// A folder transfer's collected failures as its one error text: joined by "; ".
std::string join_error_texts(const std::vector<std::string>& texts);

}  // namespace ombrel::transfers
