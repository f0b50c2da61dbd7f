// The core events a plugin may follow: terminal, transfer, tray, forward and process streams.
// Everything about connections, settings and other plugins stays private to the interface.
const ALLOWED_PREFIXES = ["pty://", "sshch://", "serial://", "ssh://", "transfer://", "fs-progress://", "tray://", "forward://", "proc://"];

export const eventAllowed = (name: string) => ALLOWED_PREFIXES.some((prefix) => name.startsWith(prefix));
