#pragma once

// The remote shell scripts of the GatewayPorts probe and fix, as fixed text: the only part
// that varies is the privilege prefix, one of two fixed values. Nothing a user typed ever
// goes into them.

#include <string>
#include <string_view>

namespace ombrel::ssh::gateway_scripts {

inline constexpr std::string_view kDropInFile = "/etc/ssh/sshd_config.d/ombrel-gatewayports.conf";
inline constexpr std::string_view kMainFile = "/etc/ssh/sshd_config";

enum class Privilege { kRoot, kSudo };
// "" for root, "sudo -n" otherwise.
std::string_view prefix(Privilege privilege);

std::string server_settings_probe();
std::string privilege_probe();
std::string plan_probe();
std::string drop_in_write(Privilege privilege);
std::string inline_edit(Privilege privilege);
std::string validation(Privilege privilege);
std::string inline_rollback(Privilege privilege);
std::string drop_in_removal(Privilege privilege);
std::string reload(Privilege privilege);

}  // namespace ombrel::ssh::gateway_scripts
