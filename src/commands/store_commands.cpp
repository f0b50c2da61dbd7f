#include "commands/store_commands.hpp"

#include "app/settings_store.hpp"
#include "connections/config_cache.hpp"
#include "connections/config_reconcile.hpp"

namespace ombrel::commands {

Result<Json> store_read(AppHandle& app) {
  auto loaded = app::load_settings_text(app);
  if (!loaded) return unexpected(std::move(loaded).error());
  if (auto* text = std::get_if<std::string>(&*loaded)) return Json(std::move(*text));
  const auto& unreadable = std::get<app::UnreadableSettings>(*loaded);
  return Json{{"unreadable", unreadable.reason}, {"keptAs", unreadable.kept_as.string()}};
}

Result<void> store_write(AppHandle& app, std::string json) {
  if (auto written = app::write_settings_text(app, json); !written) return written;
  // Text that is not JSON is stored all the same; it is just not applied.
  auto document = parse_json_bounded(json);
  if (!document) return {};
  connections::connection_config_cache().replace(*document);
  connections::ConnectionManager& manager = connections::connection_manager();
  if (manager.app() != nullptr && manager.initialized())
    connections::reconcile_connection_config(manager, *document);
  return {};
}

}  // namespace ombrel::commands
