#include "transfers/record_write.hpp"

namespace ombrel::transfers {
namespace {

template <class T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

template <class T, class Write>
Json optional_record(const std::optional<T>& value, Write write) {
  return value ? write(*value) : Json(nullptr);
}

template <class T, class Write>
Json map_of(const std::map<std::string, T>& values, Write write) {
  Json out = Json::object();
  for (const auto& [key, value] : values) out[key] = write(value);
  return out;
}

std::string_view action_word(DownloadConflict::Action action) {
  switch (action) {
    case DownloadConflict::Action::kOverwrite:
      return "overwrite";
    case DownloadConflict::Action::kSkip:
      return "skip";
    case DownloadConflict::Action::kRename:
      return "rename";
  }
  return "overwrite";
}

Json conflicts_to_json(const ConflictDecisions& values) {
  return map_of(values, download_conflict_to_json);
}

Json baselines_to_json(const std::map<std::string, SourceIdentity>& values) {
  return map_of(values, source_identity_to_json);
}

}  // namespace

std::string_view direction_word(TransferDirection direction) {
  return direction == TransferDirection::kUpload ? "upload" : "download";
}

std::string_view kind_word(TransferKind kind) {
  return kind == TransferKind::kFile ? "file" : "dir";
}

Json source_identity_to_json(const SourceIdentity& value) {
  Json out = Json::object();
  out["size"] = value.size;
  out["mtime_nanos"] = optional_value(value.mtime_nanos);
  out["mtime"] = optional_value(value.mtime);
  return out;
}

Json download_conflict_to_json(const DownloadConflict& value) {
  Json out = Json::object();
  out["action"] = action_word(value.action);
  if (value.action == DownloadConflict::Action::kRename) out["localPath"] = value.local_path;
  return out;
}

Json identity_to_json(const Identity& value) {
  Json out = Json::object();
  out["kind"] = value.kind;
  out["size"] = value.size;
  out["modified"] = optional_value(value.modified);
  out["modifiedNanos"] = optional_value(value.modified_nanos);
  return out;
}

Json guard_to_json(const Guard& value) {
  Json out = Json::object();
  out["local_root"] = value.local_root;
  out["remote_root"] = value.remote_root;
  out["path"] = value.path;
  out["local"] = optional_record(value.local, identity_to_json);
  out["remote"] = optional_record(value.remote, identity_to_json);
  return out;
}

Json transfer_spec_to_json(const TransferSpec& value) {
  Json out = Json::object();
  out["direction"] = direction_word(value.direction);
  out["kind"] = kind_word(value.kind);
  out["session_id"] = value.session_id;
  out["local_path"] = value.local_path;
  out["remote_path"] = value.remote_path;
  out["conflicts"] = optional_record(value.conflicts, conflicts_to_json);
  out["source"] = optional_record(value.source, source_identity_to_json);
  out["baselines"] = optional_record(value.baselines, baselines_to_json);
  out["sync_guard"] = optional_record(value.sync_guard, guard_to_json);
  return out;
}

Json options_to_json(const TransferOptions& value) {
  Json out = Json::object();
  out["preserveModified"] = value.preserve_modified;
  out["preservePermissions"] = value.preserve_permissions;
  out["rejectSymlinks"] = value.reject_symlinks;
  return out;
}

Json presentation_to_json(const Presentation& value) {
  Json out = Json::object();
  out["priority"] = value.priority
                        ? Json(*value.priority == TransferPriority::kPreview ? "preview" : "normal")
                        : Json(nullptr);
  out["options"] = optional_record(value.options, options_to_json);
  out["conflictGroup"] = optional_value(value.conflict_group);
  out["hostId"] = optional_value(value.host_id);
  out["hostName"] = optional_value(value.host_name);
  out["taskId"] = optional_value(value.task_id);
  out["parentId"] = optional_value(value.parent_id);
  return out;
}

Json upload_baseline_to_json(const UploadBaseline& value) {
  Json out = Json::object();
  out["source"] = source_identity_to_json(value.source);
  out["target"] = value.target;
  out["committed"] = value.committed;
  out["skipped"] = value.skipped;
  out["offset"] = value.offset;
  return out;
}

Json path_result_to_json(const PathResult& value) {
  Json out = Json::object();
  out["path"] = value.path;
  out["target"] = optional_value(value.target);
  out["outcome"] = value.outcome;
  out["message"] = optional_value(value.message);
  return out;
}

Json path_results_to_json(const std::vector<PathResult>& values) {
  Json out = Json::array();
  for (const PathResult& value : values) out.push_back(path_result_to_json(value));
  return out;
}

Json limits_to_json(const Limits& value) {
  Json out = Json::object();
  out["globalConcurrency"] = value.global_concurrency;
  out["hostConcurrency"] = value.host_concurrency;
  out["bytesPerSecond"] = value.bytes_per_second;
  out["hostBytesPerSecond"] = value.host_bytes_per_second;
  return out;
}

Json task_to_json(const Task& value) {
  Json out = Json::object();
  out["id"] = value.id;
  out["spec"] = transfer_spec_to_json(value.spec);
  out["presentation"] = presentation_to_json(value.presentation);
  out["owner"] = value.owner;
  out["upload"] = map_of(value.upload, upload_baseline_to_json);
  out["transferred"] = value.transferred;
  out["total"] = value.total;
  out["done"] = value.done;
  out["paused"] = value.paused;
  out["error"] = optional_value(value.error);
  out["prepared"] = value.prepared;
  out["managed"] = value.managed;
  out["waiting"] = value.waiting;
  out["cancelled"] = value.cancelled;
  out["details"] = path_results_to_json(value.details);
  return out;
}

}  // namespace ombrel::transfers
