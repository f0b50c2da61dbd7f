// The workspace's state changes as pure functions: each takes the state and returns the next
// one (the same object when nothing changes), so the store and its tests share one code path.
import { newId } from "../config/ids";
import { firstPane, insertAt, leaf, panesOf, pathOf, removeLeaf, replaceLeaf, setRatioAt, type Direction, type PaneNode, type Side } from "./tree";

export type PaneKind = "local" | "ssh" | "serial" | "preview";
export type PaneStatus = "connecting" | "online" | "offline" | "exited";

export interface SerialSettings {
  path: string;
  baudRate: number;
  dataBits?: number;
  parity?: string;
  stopBits?: number;
  flowControl?: string;
}

export interface Pane {
  id: string;
  kind: PaneKind;
  title?: string;
  localProfileId?: string;
  hostId?: string;
  hostName?: string;
  serial?: Record<string, unknown>;
  preview?: Record<string, unknown>;
  backendId?: string;
  sshSessionId?: string;
  // The id its terminal history and environment are kept under, when restored.
  historyId?: string;
  status?: PaneStatus;
  exitCode?: number;
  cols?: number;
  rows?: number;
  environment?: Record<string, string>;
  recordByDefault?: boolean;
  recorderId?: string;
  recorderPath?: string;
  // SSH panes: the error of the last attempt, and how many backends the pane has had.
  reconnectError?: unknown;
  generation?: number;
}

export interface Tab {
  id: string;
  spaceId: string;
  title: string;
  kind?: PaneKind;
  root: PaneNode;
  activePaneId: string;
}

export interface Space {
  id: string;
  name: string;
  createdAt?: number;
}

export interface WorkspaceState {
  tabs: Tab[];
  spaces: Space[];
  panes: Record<string, Pane>;
  activeTabId: string | null;
  activeSpaceId: string | null;
  // Hosts opened by quick connect, by host id; never written to the config document.
  quickConnectHosts: Record<string, QuickHostProfile>;
}

export interface QuickHostProfile {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  auth: { type: "password"; passwordId: string };
  group: string;
  tags: string[];
  favorite: boolean;
  encoding: string;
}

export type MoveTarget =
  | { kind: "pane"; tabId: string; targetPaneId: string; side: Side }
  | { kind: "layout"; tabId: string; path: string; side: Side }
  | { kind: "tab"; tabId: string }
  | { kind: "newTab"; index?: number };

export const emptyWorkspace = (): WorkspaceState => ({
  tabs: [],
  spaces: [],
  panes: {},
  activeTabId: null,
  activeSpaceId: null,
  quickConnectHosts: {},
});

// A mirror handed back by the core may carry the hosts as a list; the store keeps a map.
export function quickHostsOf(value: unknown): Record<string, QuickHostProfile> {
  const list = Array.isArray(value) ? value : value && typeof value === "object" ? Object.values(value) : [];
  const map: Record<string, QuickHostProfile> = {};
  for (const h of list) if (h && typeof h === "object" && typeof (h as QuickHostProfile).id === "string") map[(h as QuickHostProfile).id] = h as QuickHostProfile;
  return map;
}

// The first free "Space n" for n up to 999; past that, one more than the number of spaces.
export function defaultSpaceName(taken: string[], format: (n: number) => string): string {
  const names = new Set(taken);
  for (let n = 1; n <= 999; n++) if (!names.has(format(n))) return format(n);
  return format(taken.length + 1);
}

export interface ModelEnv {
  spaceName(n: number): string;
  now(): number;
  id(): string;
}

export const defaultEnv = (spaceName: (n: number) => string): ModelEnv => ({ spaceName, now: Date.now, id: newId });

export function ensureSpace(s: WorkspaceState, env: ModelEnv): { state: WorkspaceState; spaceId: string } {
  if (s.activeSpaceId && s.spaces.some((sp) => sp.id === s.activeSpaceId)) return { state: s, spaceId: s.activeSpaceId };
  const space = { id: env.id(), name: defaultSpaceName(s.spaces.map((sp) => sp.name), env.spaceName), createdAt: env.now() };
  return { state: { ...s, spaces: [...s.spaces, space], activeSpaceId: space.id }, spaceId: space.id };
}

export function addTab(s: WorkspaceState, env: ModelEnv, pane: Omit<Pane, "id">, title: string): { state: WorkspaceState; tabId: string; paneId: string } {
  const { state, spaceId } = ensureSpace(s, env);
  const paneId = env.id();
  const tabId = env.id();
  const full: Pane = { status: "connecting", cols: 80, rows: 24, title, ...pane, id: paneId };
  const tab: Tab = { id: tabId, spaceId, title, kind: pane.kind, root: leaf(paneId), activePaneId: paneId };
  return {
    state: { ...state, tabs: [...state.tabs, tab], panes: { ...state.panes, [paneId]: full }, activeTabId: tabId },
    tabId,
    paneId,
  };
}

const lastTabOf = (tabs: Tab[], spaceId: string | null) => [...tabs].reverse().find((t) => t.spaceId === spaceId)?.id ?? null;

function withoutPanes(panes: Record<string, Pane>, ids: string[]): Record<string, Pane> {
  const next = { ...panes };
  for (const id of ids) delete next[id];
  return next;
}

// Removes the tab and its panes; the removed panes are returned for the caller to release.
export function removeTab(s: WorkspaceState, tabId: string): { state: WorkspaceState; removed: Pane[] } {
  const tab = s.tabs.find((t) => t.id === tabId);
  if (!tab) return { state: s, removed: [] };
  const ids = panesOf(tab.root);
  const removed = ids.map((id) => s.panes[id]).filter(Boolean);
  const tabs = s.tabs.filter((t) => t.id !== tabId);
  const activeTabId = s.activeTabId === tabId ? lastTabOf(tabs, tab.spaceId) : s.activeTabId;
  return { state: { ...s, tabs, panes: withoutPanes(s.panes, ids), activeTabId }, removed };
}

export function removePane(s: WorkspaceState, tabId: string, paneId: string): { state: WorkspaceState; removed: Pane[]; tabClosed: boolean } {
  const tab = s.tabs.find((t) => t.id === tabId);
  if (!tab || pathOf(tab.root, paneId) === null) return { state: s, removed: [], tabClosed: false };
  const root = removeLeaf(tab.root, paneId);
  if (!root) {
    const { state, removed } = removeTab(s, tabId);
    return { state, removed, tabClosed: true };
  }
  const activePaneId = tab.activePaneId === paneId ? firstPane(root)! : tab.activePaneId;
  const removed = s.panes[paneId] ? [s.panes[paneId]] : [];
  return {
    state: { ...s, tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, root, activePaneId } : t)), panes: withoutPanes(s.panes, [paneId]) },
    removed,
    tabClosed: false,
  };
}

export function setActiveTab(s: WorkspaceState, tabId: string): WorkspaceState {
  const tab = s.tabs.find((t) => t.id === tabId);
  if (!tab) return s;
  return { ...s, activeTabId: tab.id, activeSpaceId: tab.spaceId };
}

export function moveTab(s: WorkspaceState, from: number, to: number): WorkspaceState {
  const n = s.tabs.length;
  if (from === to || from < 0 || to < 0 || from >= n || to >= n) return s;
  const tabs = [...s.tabs];
  const [tab] = tabs.splice(from, 1);
  tabs.splice(to, 0, tab);
  return { ...s, tabs };
}

export interface SplitSource {
  kind?: PaneKind;
  localProfileId?: string;
  hostId?: string;
  hostName?: string;
  serial?: Record<string, unknown>;
}

export interface SplitTitles {
  local(profileId?: string): { title: string; profileId?: string };
  serial: string;
}

export function serialTitle(serial: Record<string, unknown> | undefined, fallback: string): string {
  if (!serial || typeof serial.path !== "string") return fallback;
  return `${serial.path} @ ${String(serial.baudRate ?? "")}`;
}

export function splitPane(
  s: WorkspaceState,
  env: ModelEnv,
  titles: SplitTitles,
  tabId: string,
  paneId: string,
  direction: Direction,
  source?: SplitSource,
): { state: WorkspaceState; paneId: string } {
  const tab = s.tabs.find((t) => t.id === tabId);
  const split = s.panes[paneId];
  if (!tab || !split || pathOf(tab.root, paneId) === null) return { state: s, paneId: "" };
  const kind = source?.kind ?? split.kind;
  const from = source?.kind ? source : split;
  const id = env.id();
  const pane: Pane = { id, kind, status: "connecting", cols: split.cols ?? 80, rows: split.rows ?? 24 };
  if (split.recordByDefault !== undefined) pane.recordByDefault = split.recordByDefault;
  if (kind === "local") {
    const local = titles.local(source ? source.localProfileId : split.localProfileId);
    pane.title = local.title;
    const profileId = source ? source.localProfileId : split.localProfileId;
    if (profileId ?? local.profileId) pane.localProfileId = profileId ?? local.profileId;
  } else if (kind === "ssh") {
    pane.hostId = from.hostId;
    pane.hostName = from.hostName;
    pane.title = from.hostName || "SSH";
  } else if (kind === "serial") {
    pane.serial = from.serial;
    pane.title = serialTitle(from.serial, titles.serial);
  } else {
    pane.title = split.title;
    pane.status = "exited";
  }
  const root = replaceLeaf(tab.root, paneId, { type: "split", direction, ratio: 0.5, a: leaf(paneId), b: leaf(id) });
  return {
    state: { ...s, panes: { ...s.panes, [id]: pane }, tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, root, activePaneId: id } : t)) },
    paneId: id,
  };
}

export function setSplitRatio(s: WorkspaceState, tabId: string, path: string, ratio: number): WorkspaceState {
  const tab = s.tabs.find((t) => t.id === tabId);
  if (!tab) return s;
  const root = setRatioAt(tab.root, path, ratio);
  return root ? { ...s, tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, root } : t)) } : s;
}

export function setActivePane(s: WorkspaceState, tabId: string, paneId: string): WorkspaceState {
  const tab = s.tabs.find((t) => t.id === tabId);
  if (!tab || tab.activePaneId === paneId || pathOf(tab.root, paneId) === null) return s;
  const title = s.panes[paneId]?.title;
  return { ...s, tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, activePaneId: paneId, title: title || t.title } : t)) };
}

export function movePane(s: WorkspaceState, env: ModelEnv, paneId: string, fromTabId: string, target: MoveTarget): WorkspaceState {
  const source = s.tabs.find((t) => t.id === fromTabId);
  const pane = s.panes[paneId];
  if (!source || !pane || pathOf(source.root, paneId) === null) return s;
  if (target.kind === "pane" && target.targetPaneId === paneId) return s;
  if (target.kind === "tab" && target.tabId === fromTabId) return s;

  let tabs: Tab[];
  let activeTabId: string | null;
  let targetId: string;
  if (target.kind === "newTab") {
    const tab: Tab = { id: env.id(), title: pane.title ?? source.title, kind: pane.kind, root: leaf(paneId), activePaneId: paneId, spaceId: source.spaceId };
    tabs = [...s.tabs];
    const at = target.index !== undefined && target.index >= 0 && target.index <= tabs.length ? target.index : tabs.length;
    tabs.splice(at, 0, tab);
    activeTabId = tab.id;
    targetId = tab.id;
  } else {
    const dest = s.tabs.find((t) => t.id === target.tabId);
    if (!dest) return s;
    if (target.kind === "pane" && pathOf(dest.root, target.targetPaneId) === null) return s;
    const side: Side = target.kind === "pane" || target.kind === "layout" ? target.side : "right";
    let path: string | null;
    if (target.kind === "layout") path = target.path;
    else if (target.kind === "pane") path = pathOf(dest.root, target.targetPaneId);
    else path = pathOf(dest.root, dest.activePaneId) ?? (firstPane(dest.root) ? pathOf(dest.root, firstPane(dest.root)!) : null);
    if (path === null) return s;
    const root = insertAt(dest.root, path, paneId, side);
    if (!root) return s;
    tabs = s.tabs.map((t) => (t.id === dest.id ? { ...t, root, activePaneId: paneId } : t));
    activeTabId = dest.id;
    targetId = dest.id;
  }

  if (targetId !== fromTabId) {
    const rest = removeLeaf(source.root, paneId);
    if (!rest) tabs = tabs.filter((t) => t.id !== fromTabId);
    else
      tabs = tabs.map((t) =>
        t.id === fromTabId ? { ...t, root: rest, activePaneId: t.activePaneId === paneId ? firstPane(rest)! : t.activePaneId } : t,
      );
  }
  if (s.activeTabId === fromTabId && !tabs.some((t) => t.id === fromTabId) && activeTabId === null) activeTabId = tabs[tabs.length - 1]?.id ?? null;
  const active = tabs.find((t) => t.id === activeTabId);
  return { ...s, tabs, activeTabId, activeSpaceId: active ? active.spaceId : s.activeSpaceId };
}

export function newSpace(s: WorkspaceState, env: ModelEnv, name?: string): { state: WorkspaceState; spaceId: string } {
  const trimmed = (name ?? "").trim();
  const space: Space = { id: env.id(), name: trimmed || defaultSpaceName(s.spaces.map((sp) => sp.name), env.spaceName), createdAt: env.now() };
  return { state: { ...s, spaces: [...s.spaces, space], activeSpaceId: space.id }, spaceId: space.id };
}

export function renameSpace(s: WorkspaceState, spaceId: string, name: string): WorkspaceState {
  const trimmed = name.trim();
  if (!trimmed || !s.spaces.some((sp) => sp.id === spaceId)) return s;
  return { ...s, spaces: s.spaces.map((sp) => (sp.id === spaceId ? { ...sp, name: trimmed } : sp)) };
}

export function setActiveSpace(s: WorkspaceState, spaceId: string): WorkspaceState {
  if (spaceId === s.activeSpaceId || !s.spaces.some((sp) => sp.id === spaceId)) return s;
  return { ...s, activeSpaceId: spaceId, activeTabId: lastTabOf(s.tabs, spaceId) };
}

export function moveTabToSpace(s: WorkspaceState, tabId: string, spaceId: string): WorkspaceState {
  const tab = s.tabs.find((t) => t.id === tabId);
  if (!tab || tab.spaceId === spaceId || !s.spaces.some((sp) => sp.id === spaceId)) return s;
  return { ...s, tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, spaceId } : t)), activeSpaceId: spaceId, activeTabId: tabId };
}

// Closes every tab of the space, then the space; the removed panes are returned for release.
export function removeSpace(s: WorkspaceState, spaceId: string): { state: WorkspaceState; removed: Pane[] } {
  if (!s.spaces.some((sp) => sp.id === spaceId)) return { state: s, removed: [] };
  let state = s;
  const removed: Pane[] = [];
  for (const tab of s.tabs.filter((t) => t.spaceId === spaceId)) {
    const r = removeTab(state, tab.id);
    state = r.state;
    removed.push(...r.removed);
  }
  const spaces = state.spaces.filter((sp) => sp.id !== spaceId);
  if (s.activeSpaceId !== spaceId) return { state: { ...state, spaces }, removed };
  const activeSpaceId = spaces[spaces.length - 1]?.id ?? null;
  return { state: { ...state, spaces, activeSpaceId, activeTabId: lastTabOf(state.tabs, activeSpaceId) }, removed };
}

export function setPaneTitle(s: WorkspaceState, paneId: string, title: string): WorkspaceState {
  const pane = s.panes[paneId];
  if (!pane || !title.trim() || pane.title === title) return s;
  return {
    ...s,
    panes: { ...s.panes, [paneId]: { ...pane, title } },
    tabs: s.tabs.map((t) => (t.activePaneId === paneId ? { ...t, title } : t)),
  };
}

export const tabKind = (s: WorkspaceState, tab: Tab): PaneKind => tab.kind ?? s.panes[firstPane(tab.root) ?? ""]?.kind ?? "local";

export type StoredNode =
  | { type: "leaf"; source: { kind: "local"; localProfileId?: string } | { kind: "serial"; serial: Record<string, unknown> } | { kind: "ssh"; hostId: string } }
  | { type: "split"; direction: Direction; ratio: number; a: StoredNode; b: StoredNode };

export interface OpenLayoutOptions {
  hosts: Array<{ id: string; name?: string; host?: string }>;
  titles: SplitTitles;
  recordByDefault?: boolean;
  spaceId?: string;
  historyIds?: Array<string | undefined>;
  activePaneIndex?: number;
}

// Leaves of hosts no longer saved are dropped and counted; a split left with one side
// becomes that side.
function pruneStored(node: StoredNode, saved: Set<string>): { node: StoredNode | null; skipped: number } {
  if (node.type === "leaf") {
    const gone = node.source.kind === "ssh" && !saved.has(node.source.hostId);
    return { node: gone ? null : node, skipped: gone ? 1 : 0 };
  }
  const a = pruneStored(node.a, saved);
  const b = pruneStored(node.b, saved);
  const skipped = a.skipped + b.skipped;
  if (a.node && b.node) return { node: { ...node, a: a.node, b: b.node }, skipped };
  return { node: a.node ?? b.node, skipped };
}

// Opens a stored layout tree as a new tab. Without any leaf left, nothing opens (tabId null).
export function openLayout(
  s: WorkspaceState,
  env: ModelEnv,
  name: string,
  root: StoredNode,
  opts: OpenLayoutOptions,
): { state: WorkspaceState; tabId: string | null; skipped: number; paneIds: string[] } {
  const { node: kept, skipped } = pruneStored(root, new Set(opts.hosts.map((h) => h.id)));
  if (!kept) return { state: s, tabId: null, skipped, paneIds: [] };
  let state = s;
  let spaceId: string;
  if (opts.spaceId && s.spaces.some((sp) => sp.id === opts.spaceId)) spaceId = opts.spaceId;
  else ({ state, spaceId } = ensureSpace(s, env));
  const panes: Record<string, Pane> = {};
  const paneIds: string[] = [];
  const build = (node: StoredNode): PaneNode => {
    if (node.type === "split") return { type: "split", direction: node.direction, ratio: node.ratio, a: build(node.a), b: build(node.b) };
    const id = env.id();
    const pane: Pane = { id, kind: node.source.kind, status: "connecting", cols: 80, rows: 24 };
    if (opts.recordByDefault !== undefined) pane.recordByDefault = opts.recordByDefault;
    const source = node.source;
    if (source.kind === "local") {
      const local = opts.titles.local(source.localProfileId);
      pane.title = local.title;
      const profileId = source.localProfileId ?? local.profileId;
      if (profileId) pane.localProfileId = profileId;
    } else if (source.kind === "serial") {
      pane.serial = source.serial;
      pane.title = serialTitle(source.serial, opts.titles.serial);
    } else {
      const host = opts.hosts.find((h) => h.id === source.hostId);
      pane.hostId = source.hostId;
      pane.hostName = host?.name || host?.host || undefined;
      pane.title = pane.hostName || "SSH";
    }
    const historyId = opts.historyIds?.[paneIds.length];
    if (historyId) pane.historyId = historyId;
    panes[id] = pane;
    paneIds.push(id);
    return leaf(id);
  };
  const tree = build(kept);
  const tabId = env.id();
  const active = paneIds[opts.activePaneIndex ?? 0] ?? paneIds[0];
  const tab: Tab = { id: tabId, title: name, kind: panes[paneIds[0]]?.kind ?? "local", root: tree, activePaneId: active, spaceId };
  return {
    state: { ...state, tabs: [...state.tabs, tab], panes: { ...state.panes, ...panes }, activeTabId: tabId, activeSpaceId: spaceId },
    tabId,
    skipped,
    paneIds,
  };
}

const STATUS_RANK: Record<string, number> = { offline: 1, connecting: 2, online: 3 };
const RANKED = ["idle", "offline", "connecting", "online"] as const;

// The liveliest status among the space's panes; anything but those three counts as idle.
export function spaceStatus(s: WorkspaceState, spaceId: string): (typeof RANKED)[number] {
  let best = 0;
  for (const tab of s.tabs) {
    if (tab.spaceId !== spaceId) continue;
    for (const id of panesOf(tab.root)) best = Math.max(best, STATUS_RANK[s.panes[id]?.status ?? ""] ?? 0);
  }
  return RANKED[best];
}

export interface PreviewDescriptor {
  localPath: string;
  fileName: string;
  providerId?: string;
  webUrl?: string;
  source?: Record<string, unknown>;
  [key: string]: unknown;
}

// A preview already open for the same path is brought forward instead of opened twice.
export function openPreviewTab(s: WorkspaceState, env: ModelEnv, preview: PreviewDescriptor): { state: WorkspaceState; tabId: string } {
  for (const tab of s.tabs) {
    const found = panesOf(tab.root).some((id) => s.panes[id]?.kind === "preview" && s.panes[id]?.preview?.localPath === preview.localPath);
    if (found) return { state: setActiveTab(s, tab.id), tabId: tab.id };
  }
  const r = addTab(s, env, { kind: "preview", preview: { ...preview }, status: "exited" }, preview.fileName);
  return { state: r.state, tabId: r.tabId };
}

// The descriptor of a web page; throws "Unsupported URL" for anything but http and https,
// and the parser's own error for a text that is no URL.
export function webPreview(url: string): PreviewDescriptor {
  const parsed = new URL(url);
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") throw new Error("Unsupported URL");
  return { webUrl: parsed.href, localPath: `web:${parsed.href}`, fileName: parsed.hostname, providerId: "web", source: { kind: "local" } };
}

export const isWebPane = (pane: Pane | undefined) => pane?.kind === "preview" && typeof pane.preview?.webUrl === "string";

// "quick-" and a fresh id, drawn again while a quick host already has it.
export function quickHostId(taken: Record<string, unknown>, id: () => string): string {
  for (;;) {
    const candidate = `quick-${id()}`;
    if (!(candidate in taken)) return candidate;
  }
}

export function quickHostProfile(id: string, target: { username: string; host: string; port: number }, shown: string): QuickHostProfile {
  return {
    id,
    name: shown,
    host: target.host,
    port: target.port,
    username: target.username,
    auth: { type: "password", passwordId: `${id}:password` },
    group: "",
    tags: [],
    favorite: false,
    encoding: "utf-8",
  };
}

export const hostInUse = (s: WorkspaceState, hostId: string) => Object.values(s.panes).some((p) => p.kind === "ssh" && p.hostId === hostId);

// The SSH panes of a host and the tabs that hold them, in tab order.
export function hostPanes(s: WorkspaceState, hostId: string): { paneIds: string[]; tabIds: string[] } {
  const paneIds: string[] = [];
  const tabIds: string[] = [];
  for (const tab of s.tabs) {
    const ids = panesOf(tab.root).filter((id) => s.panes[id]?.kind === "ssh" && s.panes[id]?.hostId === hostId);
    if (ids.length) tabIds.push(tab.id);
    paneIds.push(...ids);
  }
  return { paneIds, tabIds };
}

// A live tab as a stored layout tree: previews give no leaf; a missing pane, a serial pane
// without settings and an SSH pane without a host become plain local leaves.
type StoredLeaf = Extract<StoredNode, { type: "leaf" }>;

// A live pane as a stored leaf: a preview gives none; a missing pane, a serial pane without
// settings and an SSH pane without a host id are stored as a local shell.
function storedLeaf(pane: Pane | undefined): StoredLeaf | null {
  if (pane?.kind === "preview") return null;
  if (pane?.kind === "serial" && pane.serial) return { type: "leaf", source: { kind: "serial", serial: pane.serial } };
  if (pane?.kind === "ssh" && pane.hostId) return { type: "leaf", source: { kind: "ssh", hostId: pane.hostId } };
  if (pane?.kind === "local" && pane.localProfileId) return { type: "leaf", source: { kind: "local", localProfileId: pane.localProfileId } };
  return { type: "leaf", source: { kind: "local" } };
}

// A live tab as a stored layout tree, for saved layouts and the workspace snapshot alike.
// `keep` drops more leaves (the snapshot leaves out hosts no longer saved); a split left with
// one side becomes that side. `paneIds` are the panes behind the stored leaves, in order.
export function storedTabOf(
  s: WorkspaceState,
  node: PaneNode,
  keep: (leaf: StoredLeaf) => boolean = () => true,
): { root: StoredNode | null; paneIds: string[] } {
  const paneIds: string[] = [];
  const walk = (n: PaneNode): StoredNode | null => {
    if (n.type === "split") {
      const a = walk(n.a);
      const b = walk(n.b);
      if (a && b) return { type: "split", direction: n.direction, ratio: n.ratio, a, b };
      return a ?? b;
    }
    const leaf = storedLeaf(s.panes[n.paneId]);
    if (!leaf || !keep(leaf)) return null;
    paneIds.push(n.paneId);
    return leaf;
  };
  const root = walk(node);
  return { root, paneIds };
}

export const storedTreeOf = (s: WorkspaceState, node: PaneNode): StoredNode | null => storedTabOf(s, node).root;

export function storedHostIds(node: StoredNode | null): string[] {
  if (!node) return [];
  if (node.type === "split") return [...new Set([...storedHostIds(node.a), ...storedHostIds(node.b)])];
  return node.source.kind === "ssh" ? [node.source.hostId] : [];
}

// A layout whose hosts are not all saved any more is marked in the new-page menu.
export const layoutHostsGone = (hostIds: string[], saved: Array<{ id: string }>) => hostIds.some((id) => !saved.some((h) => h.id === id));

type Obj = Record<string, unknown>;

// An SSH pane follows its host's connection snapshot. Its generation moves on when its
// backend changes after it already had one (or an error, or a place in the host's last
// snapshot), so its terminal view is rebuilt for the new channel.
export function applyHostSnapshot(s: WorkspaceState, snapshot: Obj, previous?: Obj): WorkspaceState {
  const hostId = typeof snapshot.hostId === "string" ? snapshot.hostId : null;
  if (!hostId || !Array.isArray(snapshot.panes)) return s;
  const listedBefore = new Set(Array.isArray(previous?.panes) ? (previous!.panes as Obj[]).map((p) => p?.id) : []);
  let panes: Record<string, Pane> | null = null;
  for (const entry of snapshot.panes as Obj[]) {
    const pane = typeof entry?.id === "string" ? s.panes[entry.id] : undefined;
    if (!pane || pane.kind !== "ssh" || pane.hostId !== hostId) continue;
    const backendId = typeof entry.backendId === "string" ? entry.backendId : undefined;
    const next: Pane = { ...pane, backendId, sshSessionId: typeof entry.sshSessionId === "string" ? entry.sshSessionId : undefined };
    if (typeof entry.status === "string" && ["connecting", "online", "offline", "exited"].includes(entry.status)) next.status = entry.status as PaneStatus;
    if (typeof entry.exitCode === "number") next.exitCode = entry.exitCode;
    next.reconnectError = entry.error ?? undefined;
    const hadOne = pane.backendId !== undefined || pane.reconnectError !== undefined || listedBefore.has(pane.id);
    if (backendId !== pane.backendId && hadOne) next.generation = (pane.generation ?? 0) + 1;
    for (const key of ["backendId", "sshSessionId", "reconnectError"] as const) if (next[key] === undefined) delete next[key];
    if (JSON.stringify(next) === JSON.stringify(pane)) continue;
    panes = { ...(panes ?? s.panes), [pane.id]: next };
  }
  return panes ? { ...s, panes } : s;
}
