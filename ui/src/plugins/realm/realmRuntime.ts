// The realm's side of a plugin: loads the plugin's module, builds the context it sees and runs
// its lifecycle calls as the page asks. The realm is a worker: no window, no document and no
// message handler of the application, so this port is the plugin's only way out.
import { buildRealmContext } from "./realmContext";
import { EMPTY_MIRROR, type RealmMirror } from "./realmMirror";
import { RealmPeer, type RealmPort } from "./realmPeer";
import { remoteElement } from "./remoteElement";

export type ImportSource = (source: string) => Promise<{ default?: unknown }>;

// What the page learns of the module: the plugin's own manifest (checked against the folder
// name) and which lifecycle calls it has.
export interface LoadedModule {
  manifest: Record<string, unknown> | null;
  activate: boolean;
  deactivate: boolean;
  onConfigReload: boolean;
}

interface PluginModule {
  manifest?: unknown;
  activate?: (context: unknown) => unknown;
  deactivate?: () => unknown;
  onConfigReload?: (context: unknown) => unknown;
}

const CONSOLE_LEVELS = ["log", "info", "warn", "error", "debug"] as const;

function describe(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

// The module's source, imported from a blob URL that is given back once it is loaded.
export async function importFromBlob(source: string, urls: Pick<typeof URL, "createObjectURL" | "revokeObjectURL">, load: (url: string) => Promise<{ default?: unknown }>) {
  const url = urls.createObjectURL(new Blob([source], { type: "text/javascript" }));
  try {
    return await load(url);
  } finally {
    urls.revokeObjectURL(url);
  }
}

export function startRealm(port: RealmPort, importSource: ImportSource, realmConsole: Console = console): RealmPeer {
  let plugin: PluginModule | null = null;
  let context: Record<string, unknown> | null = null;
  let mirror: RealmMirror = structuredClone(EMPTY_MIRROR);
  let registrations: Array<Promise<unknown>> | null = null;

  const peer: RealmPeer = new RealmPeer(port, {
    surface: (id) => remoteElement((op) => peer.note("surface", { surface: id, ...op })),
    // A callback the page ran for the plugin (an event, a command, a view's listener) threw.
    failed: (error) => realmConsole.error("回调出错:", error),
    note: (kind, body) => {
      if (kind === "mirror" && body && typeof body === "object") mirror = body as RealmMirror;
    },
    request: async (kind, body) => {
      const args = (body ?? {}) as Record<string, unknown>;
      switch (kind) {
        case "load":
          return load(String(args.source ?? ""));
        case "activate":
          return activate(String(args.pluginId ?? ""), Number(args.apiVersion));
        case "deactivate":
          return plugin?.deactivate?.();
        case "reload":
          return plugin?.onConfigReload?.(context);
      }
      throw new Error(`unknown request ${kind}`);
    },
  });

  // The plugin's console reaches the page's log, where its author can read it.
  for (const level of CONSOLE_LEVELS) {
    realmConsole[level] = (...args: unknown[]) => peer.note("console", { level, text: args.map(describe).join(" ") });
  }

  async function load(source: string): Promise<LoadedModule> {
    const module = await importSource(source);
    const found = module?.default as PluginModule | undefined;
    plugin = found && typeof found === "object" ? found : null;
    const manifest = plugin?.manifest && typeof plugin.manifest === "object" ? (JSON.parse(JSON.stringify(plugin.manifest)) as Record<string, unknown>) : null;
    return {
      manifest,
      activate: typeof plugin?.activate === "function",
      deactivate: typeof plugin?.deactivate === "function",
      onConfigReload: typeof plugin?.onConfigReload === "function",
    };
  }

  // Resolves once the plugin's activate has and every registration it made was accepted.
  async function activate(pluginId: string, apiVersion: number): Promise<null> {
    if (!plugin?.activate) throw new Error("plugin is not loaded");
    registrations = [];
    context = buildRealmContext({ pluginId, apiVersion, peer, mirror: () => mirror, track: (pending) => registrations?.push(pending) });
    try {
      await plugin.activate(context);
      await Promise.all(registrations);
    } finally {
      registrations = null;
    }
    return null;
  }

  return peer;
}
