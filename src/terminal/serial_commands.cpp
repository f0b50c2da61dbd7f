/*
 * Command handlers for serial ports. They list ports from sysfs, open a session, and write to,
 * attach to or kill a session found by id in the process-wide serial registry. Size arguments are
 * accepted but have no effect: serial_create ignores them and serial_resize only checks that the
 * session exists. serial_detach does nothing.
 */
#include "terminal/commands.hpp"
#include "terminal/serial_ports.hpp"
#include "terminal/serial_session.hpp"

namespace ombrel::terminal {
namespace {

std::string not_found(const std::string& serial_id) {
  return "serial port not found: " + serial_id;
}

}  // namespace

Result<Json> serial_list() {
  auto ports = list_serial_ports(serial_sysfs_root());
  if (!ports) return unexpected(std::move(ports.error()));
  Json rows = Json::array();
  for (const auto& port : *ports) rows.push_back(serial_port_to_json(port));
  return rows;
}

Result<std::string> serial_create(AppHandle& app, std::string path, std::uint32_t baud_rate,
                                  std::optional<std::uint8_t> data_bits,
                                  std::optional<std::string> parity,
                                  std::optional<std::uint8_t> stop_bits,
                                  std::optional<std::string> flow_control, std::uint16_t,
                                  std::uint16_t) {
  // Speed 0 is the modem's hang-up, not a speed.
  if (baud_rate == 0)
    return unexpected(std::string("invalid baudRate 0: expected a speed above 0"));
  // The optional line settings are turned into one settings value first, and its error is returned
  // before the port is opened.
  auto settings = read_serial_line_settings(data_bits, parity, stop_bits, flow_control);
  if (!settings) return unexpected(std::move(settings.error()));
  return create_serial_session(
      app,
      SerialOpenRequest{.path = std::move(path), .baud_rate = baud_rate, .settings = *settings});
}

Result<void> serial_write(std::string serial_id, std::string data) {
  auto session = serial_sessions().find(serial_id);
  if (!session) return unexpected(not_found(serial_id));
  // The write is bounded by kSerialWriteLimit, so a stalled peer cannot hold this command for
  // longer than that.
  return session->write(data, kSerialWriteLimit);
}

Result<void> serial_resize(std::string serial_id, std::uint16_t, std::uint16_t) {
  if (!serial_sessions().find(serial_id)) return unexpected(not_found(serial_id));
  return {};
}

Result<void> serial_kill(std::string serial_id) {
  // An unknown id is not an error.
  kill_serial_session(serial_id);
  return {};
}

Result<Json> serial_attach(std::string serial_id, std::optional<std::uint64_t> after_seq) {
  auto session = serial_sessions().find(serial_id);
  if (!session) return unexpected(not_found(serial_id));
  // The reply is built under the same backend lock that session creation and kill take around the
  // backlog's subscription.
  std::lock_guard lock(session->backend_mutex());
  return session->attach_reply(after_seq);
}

Result<void> serial_detach(std::string) { return {}; }

}  // namespace ombrel::terminal
