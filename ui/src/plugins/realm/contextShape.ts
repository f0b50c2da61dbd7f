// Every call of the plugin context and how it crosses from a plugin's realm to the page. The
// realm builds the context its plugin sees from this table; the page serves only the calls
// listed here, so the table is the whole of what plugin code can ask the page for.
//
//   call      answered by the page: a Promise in the realm
//   disposer  registers in the page; the realm hands back its disposer at once
//   view      a disposer whose item's `mount` gets an element the page shows
//   service   a disposer under a name the realm checks for clashes at once
//   stream    a Promise of a stream handle whose onData/onExit hand back disposers at once
//   mirror    answered in the realm from the state the page keeps sending it
export type Crossing = "call" | "disposer" | "view" | "service" | "stream" | "mirror";

export type ContextShape = { readonly [key: string]: Crossing | ContextShape };

export const CONTEXT_SHAPE = {
  ui: {
    registerView: "view",
    registerCommand: "disposer",
    registerSettingsSection: "view",
    registerShortcut: "disposer",
    registerTrayItem: "disposer",
    registerTheme: "disposer",
    toast: { success: "call", error: "call", info: "call", running: "call", update: "call" },
    modal: { confirm: "call", alert: "call", openForm: "call", close: "call", setCancelable: "call" },
    navigate: "call",
  },
  plugins: { expose: "service", invoke: "call", isActive: "mirror" },
  terminal: { getActivePane: "mirror", writeActive: "call", writePane: "call", focusActive: "call", onOutput: "disposer" },
  hosts: { list: "mirror", connect: "call", exec: "call", disconnect: "call", reconnect: "call", execLocal: "call", execStream: "stream" },
  sessions: { openLocalTab: "call", openHostTab: "call", focus: "call" },
  process: { spawn: "stream" },
  dialog: { pickSavePath: "call", pickFile: "call", pickDirectory: "call" },
  fs: { writeText: "call" },
  vault: { get: "call", set: "call", delete: "call", list: "call", export: "call", import: "call" },
  sidecar: { call: "call" },
  paths: { appDataDir: "call" },
  storage: { get: "mirror", set: "call", onChanged: "disposer" },
  events: { listen: "call" },
  i18n: { addBundle: "call", getLanguage: "mirror", onLanguageChanged: "disposer" },
  tunnels: { list: "call", start: "call", stop: "call", probeRemote: "call", applyRemoteConfig: "call", onChanged: "call", saveRule: "call" },
  sftp: { upload: "call", download: "call" },
  config: { export: "call", import: "call" },
} as const satisfies ContextShape;

// How the call at the dotted `path` crosses, or undefined when the context has no such call.
export function crossingOf(path: string): Crossing | undefined {
  let node: Crossing | ContextShape = CONTEXT_SHAPE;
  for (const key of path.split(".")) {
    if (typeof node !== "object" || !Object.hasOwn(node, key)) return undefined;
    node = node[key];
  }
  return typeof node === "string" ? node : undefined;
}

// Every call's dotted path with its crossing.
export function contextCalls(shape: ContextShape = CONTEXT_SHAPE, prefix = ""): Array<[string, Crossing]> {
  return Object.entries(shape).flatMap(([key, node]) => (typeof node === "string" ? [[`${prefix}${key}`, node] as [string, Crossing]] : contextCalls(node, `${prefix}${key}.`)));
}
