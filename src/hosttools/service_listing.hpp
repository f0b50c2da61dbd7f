#pragma once

// Reading the remote service listings (systemd's unit and unit-file lists, the SysV status
// list with the /etc/init.d scripts) and building the action command lines. Pure text work.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace ombrel::hosttools {

inline constexpr std::string_view kUnitListCommand =
    "SYSTEMD_COLORS=0 NO_COLOR=1 systemctl list-units --type=service --all --no-pager "
    "--no-legend 2>/dev/null";
inline constexpr std::string_view kUnitFileListCommand =
    "SYSTEMD_COLORS=0 NO_COLOR=1 systemctl list-unit-files --type=service --no-pager "
    "--no-legend 2>/dev/null";
inline constexpr std::string_view kSysvListCommand =
    "if command -v service >/dev/null 2>&1; then service --status-all 2>&1; fi; for f in "
    "/etc/init.d/*; do [ -x \"$f\" ] || continue; name=$(basename \"$f\"); printf "
    "'unknown\\t%s\\t%s\\n' \"$name\" \"\"; done";

struct ServiceEntry {
  std::string name;
  std::string description;
  std::string state;
  std::string kind;
  std::string enabled;
  friend bool operator==(const ServiceEntry&, const ServiceEntry&) = default;
};
Json to_json(const ServiceEntry& entry);

using Enablement = std::map<std::string, std::string, std::less<>>;

Enablement parse_unit_files(std::string_view output);
std::vector<ServiceEntry> parse_unit_listing(std::string_view output, const Enablement& enablement);
std::vector<ServiceEntry> parse_sysv_listing(std::string_view output);

// `text` as one single-quoted shell word.
std::string single_quoted(std::string_view text);

// Nothing when `name` may reach the remote tools; else the reason. An empty name, one that
// starts with "-" (an option to systemctl and service) or holds a "/" (a path out of
// /etc/init.d) is refused.
std::optional<std::string> invalid_service_name(std::string_view name);

// The action for systemd or for SysV scripts; `verb` is start, stop or restart.
std::string service_action_command(bool systemd, std::string_view name, std::string_view verb);

}  // namespace ombrel::hosttools
