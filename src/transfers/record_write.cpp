/*
 * Turns the transfer records into JSON. Small records become Json documents through the *_to_json
 * functions. A transfer spec and a task are instead appended straight to a string through
 * JsonObjectText, because their per-file maps can be large. The optional helpers put null where a
 * value, a nested record or a map is absent, so every member is always written. Writers nest:
 * guard_to_json embeds two identities, and task_text embeds the spec text, the presentation, the
 * upload baselines and the path results.
 */
#include "transfers/record_write.hpp"

#include "base/json_object_text.hpp"

namespace ombrel::transfers {
namespace {

// Needs a T that Json can be built from. An empty optional gives a JSON null, never a missing
// member.
template <class T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Like optional_value, but for a record that needs its own writer, such as identity_to_json.
template <class T, class Write>
Json optional_record(const std::optional<T>& value, Write write) {
  return value ? write(*value) : Json(nullptr);
}

// Writes the map as a JSON object text, or the four characters null when it is absent, so the
// member's key always has a value after it.
template <class Map, class ToJson>
void append_optional_map(std::string& out, const std::optional<Map>& values, ToJson to_json) {
  if (values) {
    append_json_map_text(out, *values, to_json);
  } else {
    out += "null";
  }
}

// Turns each action into the word that stands for it.
std::string_view action_word(DownloadConflict::Action action) {
  switch (action) {
    case DownloadConflict::Action::kOverwrite:
      return "overwrite";
    case DownloadConflict::Action::kSkip:
      return "skip";
    case DownloadConflict::Action::kRename:
      return "rename";
  }
  // Reached only by a value outside the three enumerators, which is then written as "overwrite".
  return "overwrite";
}

}  // namespace

// Any value other than kUpload is written as "download".
std::string_view direction_word(TransferDirection direction) {
  return direction == TransferDirection::kUpload ? "upload" : "download";
}

// Any value other than kFile is written as "dir".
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
  // Only a rename carries localPath. Overwrite and skip give an object holding action alone.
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

// Members are appended in the order of these calls. The conflicts and baselines maps are written
// by add_text callbacks into the same string, so no Json document is built for them.
void append_transfer_spec_text(std::string& out, const TransferSpec& value) {
  JsonObjectText object(out);
  object.add("direction", direction_word(value.direction))
      .add("kind", kind_word(value.kind))
      .add("session_id", value.session_id)
      .add("local_path", value.local_path)
      .add("remote_path", value.remote_path)
      .add_text("conflicts",
                [&](std::string& text) {
                  append_optional_map(text, value.conflicts, download_conflict_to_json);
                })
      .add("source", optional_record(value.source, source_identity_to_json))
      .add_text("baselines",
                [&](std::string& text) {
                  append_optional_map(text, value.baselines, source_identity_to_json);
                })
      .add("sync_guard", optional_record(value.sync_guard, guard_to_json));
}

std::string transfer_spec_text(const TransferSpec& value) {
  std::string out;
  append_transfer_spec_text(out, value);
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
  // Any priority other than kPreview is written as "normal"; an absent one is null.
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

// Keeps the vector's order; an empty vector gives [].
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

// The inner block ends the JsonObjectText before `out` is returned, so whatever it does when it is
// destroyed has already reached `out`. transfer_spec_text gets the same effect because
// append_transfer_spec_text returns first.
std::string task_text(const Task& value) {
  std::string out;
  {
    JsonObjectText object(out);
    object.add("id", value.id)
        .add_text("spec", [&](std::string& text) { append_transfer_spec_text(text, value.spec); })
        .add("presentation", presentation_to_json(value.presentation))
        .add("owner", value.owner)
        .add_text("upload",
                  [&](std::string& text) {
                    // `upload` is not optional, so it is always written as an object, possibly {},
                    // and never as null.
                    append_json_map_text(text, value.upload, upload_baseline_to_json);
                  })
        .add("transferred", value.transferred)
        .add("total", value.total)
        .add("done", value.done)
        .add("paused", value.paused)
        .add("error", optional_value(value.error))
        .add("prepared", value.prepared)
        .add("managed", value.managed)
        .add("waiting", value.waiting)
        .add("cancelled", value.cancelled)
        .add_text("details", [&](std::string& text) {
          // Details are written as a list, one path_result_to_json object per element, in vector
          // order.
          append_json_list_text(text, value.details, path_result_to_json);
        });
  }
  return out;
}

}  // namespace ombrel::transfers
