#include "ssh/proxy/system_proxy_command.hpp"

namespace ombrel::ssh {

Result<Json> system_proxy_snapshot(app::SystemProxySource& source) {
  return app::serialize_system_proxy_snapshot(source.read());
}

}  // namespace ombrel::ssh
