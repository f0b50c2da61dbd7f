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
  // What the next read would set aside as unreadable is refused here, so the interface can
  // never replace its own document with one it cannot load.
  auto document = app::read_settings_document(json);
  if (!document) return unexpected("settings document refused: " + document.error());
  if (auto written = app::write_settings_text(app, json); !written) return written;
  // The empty text is the empty document: stored, nothing to apply.
  if (!*document) return {};
  connections::connection_config_cache().replace(**document);
  connections::ConnectionManager& manager = connections::connection_manager();
  if (manager.app() != nullptr && manager.initialized())
    connections::reconcile_connection_config(manager, **document);
  return {};
}

}  // namespace ombrel::commands
