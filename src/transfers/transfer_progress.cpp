/*
 * Turns a progress report into the JSON object sent to the interface, with camelCase keys. The
 * three fixed members are always written; each optional member appears only when set, so a report
 * without a stage or folder leaves those keys out rather than sending null.
 */
#include "transfers/transfer_progress.hpp"

namespace ombrel::transfers {

Json folder_progress_to_json(const FolderProgress& folder) {
  Json out = Json::object();
  out["totalFiles"] = folder.total_files;
  out["completedFiles"] = folder.completed_files;
  out["currentFile"] = folder.current_file;
  out["currentTransferred"] = folder.current_transferred;
  out["currentTotal"] = folder.current_total;
  return out;
}

Json conflict_candidates_to_json(const std::vector<ConflictCandidate>& candidates) {
  Json out = Json::array();
  // Each candidate keeps its position, so the interface sees them in the order they were listed.
  for (const ConflictCandidate& candidate : candidates) {
    Json item = Json::object();
    item["remotePath"] = candidate.remote_path;
    item["localPath"] = candidate.local_path;
    item["size"] = candidate.size;
    item["existingSize"] = candidate.existing_size;
    out.push_back(std::move(item));
  }
  return out;
}

Json transfer_progress_to_json(const TransferProgress& progress) {
  Json out = Json::object();
  out["transferred"] = progress.transferred;
  out["total"] = progress.total;
  out["done"] = progress.done;
  // An unset paused is left out, which differs from an explicit false.
  if (progress.paused) out["paused"] = *progress.paused;
  if (progress.error) out["error"] = *progress.error;
  if (progress.folder) out["folder"] = folder_progress_to_json(*progress.folder);
  if (progress.stage) out["stage"] = *progress.stage;
  // An empty list that is set still gives an empty needsConflicts array.
  if (progress.needs_conflicts)
    out["needsConflicts"] = conflict_candidates_to_json(*progress.needs_conflicts);
  return out;
}

}  // namespace ombrel::transfers
