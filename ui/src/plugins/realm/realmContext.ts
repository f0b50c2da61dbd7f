// The context a plugin sees inside its realm: the same services as in the page, each call
// sent to the page through the realm's one port, where the grant checks are made. Calls the
// page answers at once there answer at once here too (from the mirror, or with a disposer
// handed back before the page has confirmed).
import { CONTEXT_SHAPE, type ContextShape, type Crossing } from "./contextShape";
import type { RealmMirror } from "./realmMirror";
import type { RealmPeer } from "./realmPeer";

type AnyFunction = (...args: unknown[]) => unknown;

export interface RealmContextDeps {
  pluginId: string;
  apiVersion: number;
  peer: RealmPeer;
  mirror(): RealmMirror;
  // Registrations the page has not confirmed yet; the activation waits for them.
  track(pending: Promise<unknown>): void;
}

const copy = <T,>(value: T): T => (value === undefined ? value : structuredClone(value));

export function buildRealmContext(deps: RealmContextDeps): Record<string, unknown> {
  const { pluginId, peer } = deps;
  const exposed = new Set<string>();

  const invoke = async (path: string, args: unknown[]) => {
    // A value the page handed back as a Promise (a toast id) may be passed on as it is.
    const settled = await Promise.all(args);
    return peer.unmarshal(await peer.request("invoke", { path, args: settled.map((a) => peer.marshal(a)) }));
  };

  // The disposer of a registration the page is still confirming. A refusal after activation
  // has nobody to throw to, so it is logged.
  const disposerOf = (pending: Promise<unknown>, what: string) => {
    deps.track(pending);
    pending.catch((error) => console.error(`插件 ${pluginId} 的 ${what} 未被接受:`, error));
    let disposed = false;
    return () => {
      if (disposed) return;
      disposed = true;
      void pending.then((dispose) => (typeof dispose === "function" ? dispose() : undefined)).catch(() => {});
    };
  };

  const mirrored: Record<string, AnyFunction> = {
    "plugins.isActive": (id) => deps.mirror().activePlugins.includes(String(id)),
    "terminal.getActivePane": () => copy(deps.mirror().activePane),
    "hosts.list": () => copy(deps.mirror().hosts),
    "storage.get": (key, fallback) => {
      const entry = deps.mirror().storage;
      return Object.hasOwn(entry, String(key)) ? copy(entry[String(key)]) : fallback;
    },
    "i18n.getLanguage": () => deps.mirror().language,
  };

  const callOf = (path: string, crossing: Crossing): AnyFunction => {
    switch (crossing) {
      case "call":
        return (...args) => invoke(path, args);
      case "disposer":
      case "view":
        return (...args) => disposerOf(invoke(path, args), path);
      case "service":
        return (name, fn) => {
          const key = String(name);
          if (exposed.has(key)) throw new Error(`插件 ${pluginId} 服务名冲突，拒绝注册: ${key}`);
          exposed.add(key);
          const dispose = disposerOf(invoke(path, [key, fn]), path);
          return () => {
            exposed.delete(key);
            dispose();
          };
        };
      case "stream":
        return async (...args) => {
          const handle = (await invoke(path, args)) as Record<string, AnyFunction>;
          return {
            ...handle,
            onData: (cb: unknown) => disposerOf(Promise.resolve(handle.onData(cb)), `${path}.onData`),
            onExit: (cb: unknown) => disposerOf(Promise.resolve(handle.onExit(cb)), `${path}.onExit`),
          };
        };
      case "mirror":
        return mirrored[path];
    }
  };

  const build = (shape: ContextShape, prefix: string): Record<string, unknown> =>
    Object.fromEntries(Object.entries(shape).map(([key, node]) => [key, typeof node === "string" ? callOf(`${prefix}${key}`, node) : build(node, `${prefix}${key}.`)]));

  const context = build(CONTEXT_SHAPE, "");
  // What the plugin just stored reads back at once, before the page's next mirror arrives.
  (context.storage as Record<string, unknown>).set = (key: unknown, value: unknown) => {
    const mirror = deps.mirror();
    mirror.storage = { ...mirror.storage, [String(key)]: copy(value) };
    return invoke("storage.set", [key, value]);
  };
  return { pluginId, apiVersion: deps.apiVersion, ...context };
}
