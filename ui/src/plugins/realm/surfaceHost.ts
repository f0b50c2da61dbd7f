// The page's side of plugin views whose code runs in a realm: the element the page mounts a
// view into becomes a numbered surface; the realm's markup is cleaned before it is shown, and
// the events a view listens for go back to it described as plain data. No element, event
// object or page function ever reaches the plugin.
import { SurfaceHandle } from "./realmPeer";

type RealmFunction = (...args: unknown[]) => Promise<unknown>;

// The events a plugin view may follow.
export const SURFACE_EVENTS = ["click", "input", "change", "keydown"];

export interface DescribedEvent {
  type: string;
  key: string | null;
  target: { tagName: string; id: string; className: string; name: string | null; value: string | null; checked: boolean | null } | null;
}

export function describeEvent(event: Event): DescribedEvent {
  const element = event.target instanceof Element ? event.target : null;
  const field = element as (Element & { value?: unknown; checked?: unknown; name?: unknown }) | null;
  return {
    type: event.type,
    key: "key" in event && typeof event.key === "string" ? event.key : null,
    target: element && {
      tagName: element.tagName.toLowerCase(),
      id: element.id,
      className: typeof element.className === "string" ? element.className : "",
      name: typeof field?.name === "string" ? field.name : null,
      value: typeof field?.value === "string" ? field.value : null,
      checked: typeof field?.checked === "boolean" ? field.checked : null,
    },
  };
}

interface OpenSurface {
  container: HTMLElement;
  listeners: Array<{ type: string; fn: RealmFunction; handler: (event: Event) => void }>;
}

export class SurfaceHost {
  private nextId = 1;
  private readonly surfaces = new Map<number, OpenSurface>();

  constructor(
    private readonly pluginId: string,
    private readonly sanitize: (html: string) => string,
    private readonly log: (message: string, error: unknown) => void,
  ) {}

  // A view or settings section item whose `mount` (a call into the realm) is handed a surface
  // in place of the page's element.
  mountedItem(item: unknown): unknown {
    if (!item || typeof item !== "object") return item;
    const { mount } = item as { mount?: unknown };
    if (typeof mount !== "function") return item;
    return { ...item, mount: (container: HTMLElement) => this.mount(container, mount as RealmFunction) };
  }

  private mount(container: HTMLElement, remoteMount: RealmFunction): () => void {
    const id = this.nextId++;
    this.surfaces.set(id, { container, listeners: [] });
    const unmount = Promise.resolve(remoteMount(new SurfaceHandle(id)));
    unmount.catch((error) => this.log(`插件 ${this.pluginId} 渲染失败:`, error));
    return () => {
      this.close(id);
      void unmount.then((u) => (typeof u === "function" ? u() : undefined)).catch((error) => this.log(`插件 ${this.pluginId} 卸载失败:`, error));
    };
  }

  // One change the realm made to a surface; a surface that is gone ignores it.
  apply(change: unknown): void {
    const { surface: id, op, value, type, fn } = (change ?? {}) as Record<string, unknown>;
    const surface = typeof id === "number" ? this.surfaces.get(id) : undefined;
    if (!surface) return;
    if (op === "html") surface.container.innerHTML = this.sanitize(String(value ?? ""));
    else if (op === "text") surface.container.textContent = String(value ?? "");
    else if (op === "listen" && typeof type === "string" && SURFACE_EVENTS.includes(type) && typeof fn === "function") this.listen(surface, type, fn as RealmFunction);
    else if (op === "unlisten") this.unlisten(surface, (l) => l.type === type && l.fn === fn);
  }

  private listen(surface: OpenSurface, type: string, fn: RealmFunction): void {
    if (surface.listeners.some((l) => l.type === type && l.fn === fn)) return;
    const handler = (event: Event) => void fn(describeEvent(event)).catch((error) => this.log(`插件 ${this.pluginId} 的 ${type} 事件处理出错:`, error));
    surface.container.addEventListener(type, handler);
    surface.listeners.push({ type, fn, handler });
  }

  private unlisten(surface: OpenSurface, which: (l: OpenSurface["listeners"][number]) => boolean): void {
    for (const l of surface.listeners.filter(which)) surface.container.removeEventListener(l.type, l.handler);
    surface.listeners = surface.listeners.filter((l) => !which(l));
  }

  private close(id: number): void {
    const surface = this.surfaces.get(id);
    if (!surface) return;
    this.unlisten(surface, () => true);
    this.surfaces.delete(id);
  }

  closeAll(): void {
    for (const id of [...this.surfaces.keys()]) this.close(id);
  }
}
