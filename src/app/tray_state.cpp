/*
 * Reads tray records from JSON and keeps the host and plugin lists, each behind its own mutex.
 * Both record types go through read_id_and_label, so they accept exactly the same shapes. Each
 * getter returns a copy taken under its lock, and each setter swaps the new list in under that
 * lock.
 */
#include "app/tray_state.hpp"

namespace ombrel::app {
namespace {

struct IdAndLabel {
  std::string id;
  std::string label;
};

// An array is read as a pair of strings; anything else must be an object. The id is read before
// the label, so when both are bad the id's error is the one returned.
Result<IdAndLabel> read_id_and_label(const Json& value) {
  if (value.is_array()) {
    auto pair = read_json_as<std::pair<std::string, std::string>>(value);
    if (!pair) return unexpected(std::move(pair).error());
    return IdAndLabel{std::move(pair->first), std::move(pair->second)};
  }
  if (!value.is_object()) return unexpected(json_read_detail::wrong_type("an object", value));
  auto id = read_json_member<std::string>(value, "id");
  if (!id) return unexpected(std::move(id).error());
  auto label = read_json_member<std::string>(value, "label");
  if (!label) return unexpected(std::move(label).error());
  return IdAndLabel{std::move(*id), std::move(*label)};
}

}  // namespace

Result<TrayHost> TrayHost::from_json(const Json& value) {
  auto read = read_id_and_label(value);
  if (!read) return unexpected(std::move(read).error());
  return TrayHost{std::move(read->id), std::move(read->label)};
}

Result<TrayPluginItem> TrayPluginItem::from_json(const Json& value) {
  auto read = read_id_and_label(value);
  if (!read) return unexpected(std::move(read).error());
  return TrayPluginItem{std::move(read->id), std::move(read->label)};
}

// A copy, so the caller can keep using the list after the lock is released, for instance while the
// icon's lock is held.
std::vector<TrayHost> TrayState::hosts() const {
  std::lock_guard lock(hosts_mutex_);
  return hosts_;
}

// The swap only exchanges buffers, so nothing is allocated or copied while the lock is held.
void TrayState::set_hosts(std::vector<TrayHost> hosts) {
  std::lock_guard lock(hosts_mutex_);
  hosts_.swap(hosts);
}

// The same copy-under-lock rule as hosts().
std::vector<TrayPluginItem> TrayState::plugin_items() const {
  std::lock_guard lock(plugin_items_mutex_);
  return plugin_items_;
}

void TrayState::set_plugin_items(std::vector<TrayPluginItem> items) {
  std::lock_guard lock(plugin_items_mutex_);
  plugin_items_.swap(items);
}

}  // namespace ombrel::app
