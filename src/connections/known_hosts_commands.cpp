/*
 * Command entry points for host-key trust. list, remove and clear each resolve the known_hosts
 * path, read its text and, for edits, save the result, all while holding the process-wide file
 * lock, so they cannot interleave with learn_host_key. The user's answer to a prompt goes to the
 * shared prompt table.
 */
#include "connections/known_hosts_commands.hpp"

#include "connections/host_key_prompts.hpp"
#include "connections/known_hosts_file.hpp"

namespace ombrel::connections {

Expected<Json, AppError> known_hosts_list(AppHandle& app) {
  auto path = known_hosts_path(app);
  if (!path) return unexpected(std::move(path).error());
  // Held from the read through the save, so no other in-process writer can change the file between
  // them.
  std::lock_guard lock(known_hosts_file_lock());
  // A missing file reads as empty text, so listing gives [] and edits find nothing.
  auto text = read_known_hosts_text(*path);
  if (!text) return unexpected(std::move(text).error());
  Json list = Json::array();
  for (const auto& entry : list_known_hosts(*text)) list.push_back(known_host_entry_json(entry));
  return list;
}

Expected<void, AppError> known_hosts_remove(AppHandle& app, std::string entry_id) {
  auto path = known_hosts_path(app);
  if (!path) return unexpected(std::move(path).error());
  std::lock_guard lock(known_hosts_file_lock());
  auto text = read_known_hosts_text(*path);
  if (!text) return unexpected(std::move(text).error());
  // Entry ids are recomputed from this text, so an id from an older listing that no longer matches
  // gives "entry not found" and nothing is written.
  auto updated = remove_known_host_entry(*text, entry_id);
  if (!updated) return unexpected(std::move(updated).error());
  return save_known_hosts(*path, *updated);
}

Expected<void, AppError> known_hosts_clear(AppHandle& app) {
  auto path = known_hosts_path(app);
  if (!path) return unexpected(std::move(path).error());
  std::lock_guard lock(known_hosts_file_lock());
  auto text = read_known_hosts_text(*path);
  if (!text) return unexpected(std::move(text).error());
  auto cleared = clear_known_hosts(*text);
  if (!cleared) return {};  // nothing listable: nothing is written
  return save_known_hosts(*path, *cleared);
}

Expected<void, AppError> ssh_host_key_decide(std::string progress_key, bool accepted) {
  // An unknown or already answered key comes back as "request expired".
  return host_key_prompts().decide(progress_key, accepted);
}

}  // namespace ombrel::connections
