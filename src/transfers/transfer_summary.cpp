/*
 * Builds the JSON summary of a transfer entry. build_transfer_summary reads the spec under its
 * lock and gathers every key in a std::map, then copies the keys into the object in map order, so
 * they come out sorted by byte. An entry without a spec yields nothing, and summaries_of_transfers
 * drops it. transfer_file_name picks the display name from the source path.
 */
#include "transfers/transfer_summary.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/lossy_utf8.hpp"

namespace ombrel::transfers {
namespace {

Json text_or_null(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string transfer_file_name(const std::string& path) {
  // Trailing separators and "." components name no file of their own.
  std::string_view rest = path;
  std::string_view last;
  std::size_t start = 0;
  // start <= size lets the loop visit the empty part after a trailing slash. Empty and "." parts
  // are skipped, so "a/b/./" keeps "b".
  while (start <= rest.size()) {
    std::size_t slash = rest.find('/', start);
    std::size_t end = slash == std::string_view::npos ? rest.size() : slash;
    std::string_view part = rest.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A path of only separators, or one whose last usable part is "..", has no name of its own, so
  // the whole path is shown: "/" gives "/" and "a/.." gives "a/..". Decoding is lossy, so invalid
  // UTF-8 still yields a string.
  if (last.empty() || last == "..") return decode_utf8_lossy(path);
  return decode_utf8_lossy(last);
}

std::optional<Json> build_transfer_summary(const std::string& id, const TransferEntry& entry) {
  return entry.spec().with([&](const std::optional<TransferSpec>& spec) -> std::optional<Json> {
    if (!spec) return std::nullopt;
    const Presentation presentation = entry.presentation.get();
    const bool upload = spec->direction == TransferDirection::kUpload;
    std::map<std::string, Json> keys;
    keys["id"] = id;
    keys["managed"] = true;
    keys["revision"] = entry.revision.load();
    // The name comes from the source side: the local path for uploads, the remote path otherwise.
    keys["fileName"] = transfer_file_name(upload ? spec->local_path : spec->remote_path);
    keys["direction"] = direction_word(spec->direction);
    keys["kind"] = kind_word(spec->kind);
    keys["sessionId"] = spec->session_id;
    keys["localPath"] = spec->local_path;
    keys["remotePath"] = spec->remote_path;
    keys["hostId"] = text_or_null(presentation.host_id);
    // hostName falls back to an empty string rather than null, and taskId falls back to the
    // transfer id itself.
    keys["hostName"] = presentation.host_name.value_or("");
    keys["taskId"] = presentation.task_id.value_or(id);
    keys["parentId"] = text_or_null(presentation.parent_id);
    keys["conflictGroup"] = text_or_null(presentation.conflict_group);
    keys["conflictRequest"] = entry.conflict_request.load();
    keys["skippedSymlinks"] = entry.skipped_symlinks.load();
    keys["transferred"] = entry.transferred().load();
    keys["total"] = entry.total().load();
    const bool done = entry.done().load();
    keys["done"] = done;
    keys["paused"] = entry.paused().load();
    keys["error"] = text_or_null(entry.error().get());
    keys["running"] = entry.running.load();
    keys["waitingForConnection"] = entry.waiting_for_connection.load();
    keys["queued"] = entry.queued.load();
    keys["priority"] = presentation.priority == TransferPriority::kPreview ? "preview" : "normal";
    const double rate = entry.speed.get().rate;
    // A non-finite rate is sent as null rather than as a number.
    keys["bytesPerSecond"] = std::isfinite(rate) ? Json(rate) : Json(nullptr);
    entry.details.with([&](const std::vector<PathResult>& details) {
      keys["detailCount"] = details.size();
      // A file left alone at a conflict ends done at its full size like a copied one.
      keys["skippedPaths"] = std::count_if(details.begin(), details.end(), [](const PathResult& r) {
        return r.outcome == "skipped";
      });
    });
    // An ETA is given only while the entry is not done and has a finite, positive rate. For
    // example, total 10000, transferred 4000 and rate 2000 B/s give 3 seconds. A transferred count
    // above total counts as nothing remaining.
    if (std::isfinite(rate) && rate > 0.0 && !done) {
      const std::uint64_t total = entry.total().load();
      const std::uint64_t transferred = entry.transferred().load();
      keys["etaSeconds"] =
          static_cast<double>(total > transferred ? total - transferred : 0) / rate;
    }
    // Keys from the last progress report appear only when that report carried them.
    entry.last_progress.with([&](const std::optional<TransferProgress>& last) {
      if (!last) return;
      if (last->stage) keys["stage"] = *last->stage;
      if (last->needs_conflicts)
        keys["needsConflicts"] = conflict_candidates_to_json(*last->needs_conflicts);
      if (last->folder) {
        keys["totalFiles"] = last->folder->total_files;
        keys["completedFiles"] = last->folder->completed_files;
        keys["currentFile"] = last->folder->current_file;
      }
    });
    Json summary = Json::object();
    // std::map iterates in sorted key order, which fixes the order of the output keys.
    for (auto& [key, value] : keys) summary[key] = std::move(value);
    return summary;
  });
}

Json summaries_of_transfers(const std::vector<TransferPair>& pairs) {
  Json out = Json::array();
  for (const auto& [id, entry] : pairs) {
    if (auto summary = build_transfer_summary(id, *entry)) out.push_back(std::move(*summary));
  }
  return out;
}

}  // namespace ombrel::transfers
