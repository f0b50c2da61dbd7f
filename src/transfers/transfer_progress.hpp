/*
 * Value types of one progress report, with defaulted equality over every member.
 * report_transfer_progress stores the last report per entry and carries folder and stage forward
 * when a new report leaves them out.
 */
#pragma once

// One progress report of a transfer, as sent on "transfer://<id>": optional members are
// left out when absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace ombrel::transfers {

struct FolderProgress {
  std::uint64_t total_files = 0;
  std::uint64_t completed_files = 0;
  // current_transferred and current_total describe only current_file, while the first two counts
  // cover the whole folder.
  std::string current_file;
  std::uint64_t current_transferred = 0;
  std::uint64_t current_total = 0;
  friend bool operator==(const FolderProgress&, const FolderProgress&) = default;
};

struct ConflictCandidate {
  std::string remote_path;
  std::string local_path;
  // size is the source's size and existing_size that of the file already at the target, as
  // ask_about_target fills them.
  std::uint64_t size = 0;
  std::uint64_t existing_size = 0;
  friend bool operator==(const ConflictCandidate&, const ConflictCandidate&) = default;
};

struct TransferProgress {
  std::uint64_t transferred = 0;
  std::uint64_t total = 0;
  bool done = false;
  std::optional<bool> paused;
  std::optional<std::string> error;
  std::optional<FolderProgress> folder;
  std::optional<std::string> stage;
  // Setting this makes report_transfer_progress raise the entry's conflict_request count.
  std::optional<std::vector<ConflictCandidate>> needs_conflicts;
  friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

Json folder_progress_to_json(const FolderProgress& folder);
Json conflict_candidates_to_json(const std::vector<ConflictCandidate>& candidates);
Json transfer_progress_to_json(const TransferProgress& progress);

}  // namespace ombrel::transfers
