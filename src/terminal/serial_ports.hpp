#pragma once

// serial_list: the machine's serial ports from sysfs. A port is a tty backed by a device;
// virtual consoles and 8250 ports that found no UART are left out. The kind comes from the
// first bus among the device's ancestors that says something (usb, pci, bluetooth), and a
// USB port carries its device's manufacturer and product names.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::terminal {

struct SerialPortDescriptor {
  std::string port_name;
  std::string kind = "unknown";
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
};

// Scans `<sysfs_root>/class/tty`; ports are ordered by name.
Result<std::vector<SerialPortDescriptor>> list_serial_ports(
    const std::filesystem::path& sysfs_root);
// {portName, kind, manufacturer?, product?} in that order.
Json serial_port_to_json(const SerialPortDescriptor& port);

// The sysfs root serial_list scans: "/sys" unless a test named another.
std::filesystem::path serial_sysfs_root();
void set_serial_sysfs_root(std::filesystem::path root);

}  // namespace ombrel::terminal
