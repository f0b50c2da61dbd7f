#include "commands/store_commands.hpp"

#include "app/settings_store.hpp"
#include "connections/config_cache.hpp"

namespace ombrel::commands {

Result<std::string> store_read(AppHandle& app) { return app::read_settings_text(app); }

Result<void> store_write(AppHandle& app, std::string json) {
  if (auto written = app::write_settings_text(app, json); !written) return written;
  // Text that is not JSON is stored all the same; it is just not applied.
  auto document = parse_json_bounded(json);
  if (!document) return {};
  connections::connection_config_cache().replace(std::move(*document));
  return {};
}

}  // namespace ombrel::commands
