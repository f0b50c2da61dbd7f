/*
 * Turns an FsProgress record into JSON and emits it on the operation's fs-progress event name,
 * ignoring whether the emit succeeds.
 */
#include "ssh/progress/fs_progress.hpp"

#include <string>

namespace ombrel::ssh {

Json fs_progress_json(const FsProgress& progress) {
  Json json = Json::object();
  json["completed"] = progress.completed;
  json["total"] = progress.total;
  json["currentPath"] = progress.current_path;
  json["stage"] = progress.stage;
  // Only the presence of an optional decides, so done set to false still appears as "done": false.
  if (progress.done) json["done"] = *progress.done;
  if (progress.cancelled) json["cancelled"] = *progress.cancelled;
  if (progress.error) json["error"] = *progress.error;
  return json;
}

void emit_fs_progress(AppHandle& app, std::string_view op_id, const FsProgress& progress) {
  static_cast<void>(app.emit("fs-progress://" + std::string(op_id), fs_progress_json(progress)));
}

}  // namespace ombrel::ssh
