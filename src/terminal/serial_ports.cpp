/*
 * Lists serial ports by scanning sysfs. Each class/tty entry becomes a descriptor if it links to a
 * device, is not a virtual console and is not an 8250 slot with no UART. Its kind and names come
 * from walking the device's ancestors. The sysfs root is a process-wide path guarded by a mutex:
 * serial_sysfs_root reads it and set_serial_sysfs_root replaces it. Results are sorted by port
 * name and turned into JSON one at a time.
 */
#include "terminal/serial_ports.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>

namespace ombrel::terminal {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_attribute(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text;
  // Only the first line counts. getline has already dropped the newline, and trailing carriage
  // returns and spaces are stripped next, so an attribute left blank reads as absent.
  std::getline(in, text);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

std::string subsystem_of(const fs::path& device) {
  std::error_code error;
  const fs::path link = fs::read_symlink(device / "subsystem", error);
  // The bus is the last component of the subsystem link's target, such as usb. Any error gives an
  // empty name, which matches no bus.
  return error ? std::string() : link.filename().string();
}

// tty0, tty1, …: the kernel's virtual consoles.
bool is_virtual_console(const std::string& name) {
  // "tty" alone and names such as ttyS0 or ttyUSB0 are not consoles, since every character after
  // the prefix must be a digit.
  if (name.size() <= 3 || !name.starts_with("tty")) return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An 8250 port registered for a slot where no UART answered reports type 0 (PORT_UNKNOWN).
bool has_no_uart(const fs::path& tty_dir) { return read_attribute(tty_dir / "type") == "0"; }

void describe_by_bus(const fs::path& device, const fs::path& devices_root,
                     SerialPortDescriptor& port) {
  // The walk stops at devices_root or at the filesystem root, and the first usb, pci or bluetooth
  // subsystem on the way decides the kind.
  for (fs::path at = device; at != devices_root && at.has_relative_path() && at != at.parent_path();
       at = at.parent_path()) {
    const std::string bus = subsystem_of(at);
    if (bus == "usb") {
      port.kind = "usb";
      // The interface is a child of the USB device, which holds the names.
      for (fs::path up = at; up != devices_root && up != up.parent_path(); up = up.parent_path()) {
        // Only a usb node that has idVendor supplies the names; if no such node is found,
        // manufacturer and product stay absent.
        if (subsystem_of(up) == "usb" && fs::exists(up / "idVendor")) {
          port.manufacturer = read_attribute(up / "manufacturer");
          port.product = read_attribute(up / "product");
          break;
        }
      }
      return;
    }
    if (bus == "pci" || bus == "bluetooth") {
      port.kind = bus;
      return;
    }
  }
  port.kind = "unknown";
}

std::mutex root_mutex;
fs::path& root_slot() {
  static fs::path root = "/sys";
  return root;
}

}  // namespace

Result<std::vector<SerialPortDescriptor>> list_serial_ports(const fs::path& sysfs_root) {
  const fs::path class_dir = sysfs_root / "class" / "tty";
  std::error_code error;
  // This serves only as the ancestor walk's stopping point, in canonical form so it can compare
  // equal to the canonical device paths.
  const fs::path devices_root = fs::weakly_canonical(sysfs_root / "devices", error);
  std::vector<SerialPortDescriptor> ports;
  fs::directory_iterator entries(class_dir, error);
  if (error) return unexpected("failed to list serial ports: " + error.message());
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (is_virtual_console(name)) continue;
    std::error_code device_error;
    // A tty entry whose device link does not resolve is skipped.
    const fs::path device = fs::canonical(entry.path() / "device", device_error);
    if (device_error) continue;
    if (has_no_uart(entry.path())) continue;
    SerialPortDescriptor port;
    port.port_name = "/dev/" + name;
    describe_by_bus(device, devices_root, port);
    ports.push_back(std::move(port));
  }
  // This is plain string order, so /dev/ttyS10 sorts before /dev/ttyS2.
  std::sort(ports.begin(), ports.end(),
            [](const auto& a, const auto& b) { return a.port_name < b.port_name; });
  return ports;
}

Json serial_port_to_json(const SerialPortDescriptor& port) {
  Json out = Json::object();
  out["portName"] = port.port_name;
  out["kind"] = port.kind;
  if (port.manufacturer) out["manufacturer"] = *port.manufacturer;
  if (port.product) out["product"] = *port.product;
  return out;
}

fs::path serial_sysfs_root() {
  std::lock_guard lock(root_mutex);
  return root_slot();
}

void set_serial_sysfs_root(fs::path root) {
  std::lock_guard lock(root_mutex);
  root_slot() = std::move(root);
}

}  // namespace ombrel::terminal
