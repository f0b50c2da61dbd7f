/*
 * Builds the shell scripts that probe and fix sshd's GatewayPorts as fixed text. The only part
 * that varies is a privilege prefix, which is either empty for root or "sudo -n". Scripts report
 * back through marker lines on stdout ("__priv=", "PLAN=", "OK", "__rc=", "VIA=") that
 * gateway_ports reads after trimming. The inline edit and inline rollback share one backup path,
 * and the drop-in write and drop-in removal share one file.
 */
#include "ssh/forwards/gateway_scripts.hpp"

namespace ombrel::ssh::gateway_scripts {
namespace {

// The prefix and a blank before the command it runs, or nothing.
std::string run_as(Privilege privilege) {
  // With the trailing blank, the result can be prepended directly to a command: "" or "sudo -n ".
  return privilege == Privilege::kRoot ? std::string() : std::string(prefix(privilege)) + " ";
}

}  // namespace

std::string_view prefix(Privilege privilege) {
  return privilege == Privilege::kRoot ? "" : "sudo -n";
}

std::string server_settings_probe() {
  // Prefers the effective settings from `sshd -T` and falls back to grepping the config files. The
  // pattern needs a blank or the end of the line after the key, so longer keys sharing the prefix
  // are excluded.
  return "if command -v sshd >/dev/null 2>&1; then "
         "sshd -T 2>/dev/null | grep -Ei '^(gatewayports|allowtcpforwarding)([[:space:]]|$)'; "
         "else "
         "grep -Eih '^(gatewayports|allowtcpforwarding)([[:space:]]|$)' "
         "/etc/ssh/sshd_config /etc/ssh/sshd_config.d/*.conf 2>/dev/null; "
         "fi";
}

std::string privilege_probe() {
  // Prints exactly one of __priv=root, __priv=sudo or __priv=none. The -n flag makes sudo fail
  // instead of prompting when a password would be needed.
  return "if [ \"$(id -u)\" = 0 ]; then echo __priv=root; "
         "elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then echo __priv=sudo; "
         "else echo __priv=none; fi";
}

std::string plan_probe() {
  // A drop-in file is used only when the directory exists and the main config actually includes
  // it. Otherwise a file written there would be ignored.
  return "if [ -d /etc/ssh/sshd_config.d ] && "
         "grep -Eq '^[[:space:]]*Include[[:space:]]+/etc/ssh/sshd_config\\.d/' "
         "/etc/ssh/sshd_config 2>/dev/null; "
         "then echo PLAN=dropin; else echo PLAN=inline; fi";
}

std::string drop_in_write(Privilege privilege) {
  const std::string as = run_as(privilege);
  // The quoted heredoc delimiter keeps the shell from expanding anything in the file body. "OK" is
  // echoed only if the chmod succeeds.
  return as +
         "tee /etc/ssh/sshd_config.d/ombrel-gatewayports.conf >/dev/null <<'OMBREL_EOF'\n"
         "# Managed by Ombrel. Sets GatewayPorts so -R tunnel binds honour the "
         "client-requested host.\n"
         "GatewayPorts clientspecified\n"
         "OMBREL_EOF\n" +
         as + "chmod 644 /etc/ssh/sshd_config.d/ombrel-gatewayports.conf && echo OK";
}

std::string inline_edit(Privilege privilege) {
  // With set -e, any failing command stops the script before "echo OK". $S is left unquoted so
  // that, for root, it expands to nothing.
  return "set -e\n"
         "S='" +
         std::string(prefix(privilege)) +
         "'\n"
         "$S cp /etc/ssh/sshd_config /etc/ssh/sshd_config.ombrel.bak\n"
         "if grep -Eiq '^[[:space:]]*GatewayPorts[[:space:]]' /etc/ssh/sshd_config; then\n"
         "  $S sed -i -E 's/^[[:space:]]*GatewayPorts[[:space:]].*/GatewayPorts clientspecified/I' "
         "/etc/ssh/sshd_config\n"
         "else\n"
         "  printf '\\n%s\\n%s\\n' "
         "'# Added by Ombrel so -R tunnel binds honour the client-requested host.' "
         "'GatewayPorts clientspecified' | $S tee -a /etc/ssh/sshd_config >/dev/null\n"
         "fi\n"
         "echo OK";
}

std::string validation(Privilege privilege) {
  // sshd -t output is merged into stdout so it can be quoted in the error. The __rc line carries
  // sshd -t's exit status.
  return run_as(privilege) + "sshd -t 2>&1; echo \"__rc=$?\"";
}

std::string inline_rollback(Privilege privilege) {
  const std::string as = run_as(privilege);
  // The backup is deleted only after it has been copied back successfully.
  return as + "cp -f /etc/ssh/sshd_config.ombrel.bak /etc/ssh/sshd_config && " + as +
         "rm -f /etc/ssh/sshd_config.ombrel.bak";
}

std::string drop_in_removal(Privilege privilege) {
  return run_as(privilege) + "rm -f /etc/ssh/sshd_config.d/ombrel-gatewayports.conf";
}

std::string reload(Privilege privilege) {
  // Tries systemd units named ssh and then sshd, and finally sends SIGHUP to the pid from the pid
  // file or the oldest sshd process. Exactly one VIA= line is printed.
  return "S='" + std::string(prefix(privilege)) +
         "'\n"
         "if command -v systemctl >/dev/null 2>&1 && $S systemctl reload ssh 2>/dev/null; then "
         "echo VIA=systemctl\n"
         "elif $S systemctl reload sshd 2>/dev/null; then echo VIA=systemctl\n"
         "else\n"
         "  pid=$(cat /var/run/sshd.pid 2>/dev/null || pgrep -o sshd 2>/dev/null)\n"
         "  if [ -n \"$pid\" ] && $S kill -HUP \"$pid\" 2>/dev/null; then echo VIA=hup; "
         "else echo VIA=none; fi\n"
         "fi";
}

}  // namespace ombrel::ssh::gateway_scripts
