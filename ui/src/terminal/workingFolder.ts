// Working-folder reports (OSC 7 and the local "OmbrelCwd" record) and paths resolved
// against the folder.
const CONTROL = /[\x00-\x1f\x7f-\x9f]/;

function decode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

// OSC 7: an absolute percent-encoded path, or a file:// URL. On Windows, "/C:/x" loses its
// leading "/" and a host other than localhost becomes a "//host" prefix.
export function parseOsc7(data: string, windowsLocal = false): string | null {
  let path: string | null;
  let host = "";
  if (data.startsWith("/")) {
    path = decode(data);
  } else if (data.toLowerCase().startsWith("file://")) {
    const rest = data.slice(7);
    const slash = rest.indexOf("/");
    if (slash < 0) return null;
    host = rest.slice(0, slash);
    path = decode(rest.slice(slash));
  } else {
    return null;
  }
  if (!path || CONTROL.test(path)) return null;
  if (!windowsLocal) return path;
  if (/^\/[A-Za-z]:[\\/]/.test(path)) return path.slice(1);
  if (host && host.toLowerCase() !== "localhost") return `//${host}${path}`;
  return path;
}

// OmbrelCwd (local panes only): a drive path or a "//server" path, backslashes made "/".
export function parseOmbrelCwd(data: string): string | null {
  const path = data.replace(/\\/g, "/");
  if (CONTROL.test(path)) return null;
  if (/^[A-Za-z]:\//.test(path) || /^\/\/[^/]+/.test(path)) return path;
  return null;
}

// The root a path keeps when ".." is folded: "/", "C:/", or "//server/share/".
function splitRoot(path: string): [string, string] {
  const drive = /^[A-Za-z]:\//.exec(path);
  if (drive) return [drive[0], path.slice(drive[0].length)];
  const unc = /^\/\/[^/]+\/[^/]+\/?/.exec(path);
  if (unc) return [unc[0].endsWith("/") ? unc[0] : unc[0] + "/", path.slice(unc[0].length)];
  if (path.startsWith("/")) return ["/", path.slice(1)];
  return ["", path];
}

// A path from the terminal text against the pane's folder: "~/" paths stay as they are,
// "." and ".." are folded and never climb above the root.
export function resolvePath(text: string, cwd: string | null): string | null {
  const path = text.replace(/\\/g, "/");
  if (path.startsWith("~/")) return path;
  const absolute = /^([A-Za-z]:\/|\/)/.test(path);
  if (!absolute && !cwd) return null;
  const full = absolute ? path : `${cwd!.replace(/\\/g, "/").replace(/\/+$/, "")}/${path}`;
  const [root, rest] = splitRoot(full);
  const parts: string[] = [];
  for (const part of rest.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") parts.pop();
    else parts.push(part);
  }
  return root + parts.join("/");
}
