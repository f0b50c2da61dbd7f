/*
 * Plain value records with defaulted equality that compares every field, so two records are equal
 * only when all their fields match. Task gathers a spec, a presentation and the upload baselines
 * with the progress and state flags; task_without_progress drops its progress before
 * persist_before_start compares it.
 */
#pragma once

// The plain value records of a transfer: what it does, how it is shown and ranked, its
// durable form, and the records it shares with folder sync and file operations. Fields are
// in declaration order, which is also the order the writer emits them in.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::transfers {

enum class TransferDirection { kUpload, kDownload };
enum class TransferKind { kFile, kDir };
enum class TransferPriority { kNormal, kPreview };

struct SourceIdentity {
  std::uint64_t size = 0;
  // Both times are optional, so a source may carry either, both or neither.
  std::optional<std::uint64_t> mtime_nanos;
  std::optional<std::uint64_t> mtime;
  friend bool operator==(const SourceIdentity&, const SourceIdentity&) = default;
};

struct DownloadConflict {
  enum class Action { kOverwrite, kSkip, kRename };
  // The default is overwrite, which is what ask_about_target uses when the decision map holds
  // nothing for the remote path.
  Action action = Action::kOverwrite;
  std::string local_path;  // only for kRename
  friend bool operator==(const DownloadConflict&, const DownloadConflict&) = default;
};

using ConflictDecisions = std::map<std::string, DownloadConflict>;

struct Identity {
  std::string kind;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;
  std::optional<std::uint64_t> modified_nanos;
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct Guard {
  std::string local_root;
  std::string remote_root;
  std::string path;
  std::optional<Identity> local;
  std::optional<Identity> remote;
  friend bool operator==(const Guard&, const Guard&) = default;
};

struct TransferSpec {
  // Defaults make a default-built spec an upload of a single file.
  TransferDirection direction = TransferDirection::kUpload;
  TransferKind kind = TransferKind::kFile;
  std::string session_id;
  std::string local_path;
  std::string remote_path;
  std::optional<ConflictDecisions> conflicts;
  std::optional<SourceIdentity> source;
  std::optional<std::map<std::string, SourceIdentity>> baselines;
  std::optional<Guard> sync_guard;
  friend bool operator==(const TransferSpec&, const TransferSpec&) = default;
};

struct TransferOptions {
  bool preserve_modified = false;
  bool preserve_permissions = false;
  bool reject_symlinks = false;
  friend bool operator==(const TransferOptions&, const TransferOptions&) = default;
};

struct Presentation {
  std::optional<TransferPriority> priority;
  // Without options every preservation flag reads false through transfer_metadata_options.
  std::optional<TransferOptions> options;
  std::optional<std::string> conflict_group;
  std::optional<std::string> host_id;
  std::optional<std::string> host_name;
  std::optional<std::string> task_id;
  std::optional<std::string> parent_id;
  friend bool operator==(const Presentation&, const Presentation&) = default;
};

struct UploadBaseline {
  SourceIdentity source;
  std::string target;
  bool committed = false;
  bool skipped = false;
  // fold_child_progress sets this to the child entry's byte count for the matching local path.
  std::uint64_t offset = 0;
  friend bool operator==(const UploadBaseline&, const UploadBaseline&) = default;
};

using UploadBaselines = std::map<std::string, UploadBaseline>;

struct PathResult {
  std::string path;
  std::optional<std::string> target;
  // record_skip writes "skipped" with the message "conflict decision".
  std::string outcome;
  std::optional<std::string> message;
  friend bool operator==(const PathResult&, const PathResult&) = default;
};

struct Limits {
  std::uint64_t global_concurrency = 8;
  std::uint64_t host_concurrency = 4;
  std::uint64_t bytes_per_second = 0;
  std::uint64_t host_bytes_per_second = 0;
  friend bool operator==(const Limits&, const Limits&) = default;
};

struct Task {
  std::string id;
  TransferSpec spec;
  Presentation presentation;
  std::string owner;
  UploadBaselines upload;
  // transferred and total are progress and are left out of the comparison persist_before_start
  // makes.
  std::uint64_t transferred = 0;
  std::uint64_t total = 0;
  bool done = false;
  bool paused = false;
  std::optional<std::string> error;
  // prepare_single_file sets this once the check has passed, so a restart does not ask again.
  bool prepared = false;
  bool managed = false;
  bool waiting = false;
  bool cancelled = false;
  std::vector<PathResult> details;
  friend bool operator==(const Task&, const Task&) = default;
};

std::string_view direction_word(TransferDirection direction);
std::string_view kind_word(TransferKind kind);

}  // namespace ombrel::transfers
