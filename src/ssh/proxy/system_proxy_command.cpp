#include "ssh/proxy/system_proxy_command.hpp"

#include "ssh/proxy/system_proxy_snapshot.hpp"

namespace ombrel::ssh {

Result<Json> system_proxy_snapshot() {
  return serialize_system_proxy_snapshot(read_system_proxy_snapshot());
}

}  // namespace ombrel::ssh
