// The file view's live part: the selected host and its file session, both panes' folders,
// listings, order, filter and selection. It outlives the view's mounting (it sits in the
// services), so leaving the view and coming back keeps both panes where they were.
import { createStore, type StoreApi } from "zustand/vanilla";

import type { Invoke, Listen } from "../bridge";
import { newId } from "../config/ids";
import type { HostProfile } from "../config/defaults";
import { hostName, usableSessionId, type FileSession } from "../processes/hostSelection";
import { INITIAL_SORT, nextSort, parseEntries, shownEntries, type FileEntry, type PaneSort, type SortKey } from "./entries";
import { historyOf, useFileWorkspace } from "./fileWorkspaceStore";
import { recordFolder, stepHistory } from "./history";
import { parentPath } from "./paths";
import { clickRow, emptySelection, keepListed, moveSelection, selectAll, type ClickModifiers, type MoveKey, type Selection } from "./selection";
import { firstStartingWith, TypeAhead } from "./typeAhead";

export type Side = "local" | "remote";

export interface PaneState {
  // The folder shown; null before the first listing.
  folder: string | null;
  entries: FileEntry[];
  loading: boolean;
  sort: PaneSort;
  filter: string;
  selection: Selection;
}

export interface RemoteSearchState {
  opId: string;
  query: string;
  running: boolean;
  scanned: number;
  found: number;
  entries: FileEntry[];
  truncated: boolean;
  errors: Array<{ path: string; message: string | null }>;
}

export interface FilesViewState {
  hostId: string | null;
  session: FileSession;
  local: PaneState;
  remote: PaneState;
  // While set, its entries replace the remote listing.
  search: RemoteSearchState | null;
}

export interface Notices {
  error(title: string, description?: string): void;
}

export interface ControllerDeps {
  invoke: Invoke;
  listen?: Listen;
  describe(error: unknown): string;
  t(key: string, values?: Record<string, unknown>): string;
  notices: Notices;
}

const OFFLINE: FileSession = { status: "offline", sessionId: "" };
const emptyPane = (): PaneState => ({ folder: null, entries: [], loading: false, sort: INITIAL_SORT, filter: "", selection: emptySelection() });

export class FilesController {
  readonly store: StoreApi<FilesViewState> = createStore<FilesViewState>(() => ({ hostId: null, session: OFFLINE, local: emptyPane(), remote: emptyPane(), search: null }));
  private readonly loads: Record<Side, number> = { local: 0, remote: 0 };
  private readonly typing: Record<Side, TypeAhead>;
  private hosts: readonly HostProfile[] = [];
  // The host and usable session the remote pane last followed.
  private followed: { hostId: string | null; sessionId: string } = { hostId: null, sessionId: "" };
  private localStarted = false;
  private pendingRemote: { hostId: string; path: string } | null = null;
  private readonly sessionListeners = new Set<(hostId: string | null, sessionId: string) => void>();

  constructor(
    private readonly deps: ControllerDeps,
    now: () => number = () => Date.now(),
  ) {
    this.typing = { local: new TypeAhead(now), remote: new TypeAhead(now) };
  }

  get state(): FilesViewState {
    return this.store.getState();
  }

  pane(side: Side): PaneState {
    return this.state[side];
  }

  private setPane(side: Side, patch: Partial<PaneState>) {
    this.store.setState((s) => ({ [side]: { ...s[side], ...patch } }) as Partial<FilesViewState>);
  }

  // The rows as the pane shows them, in order.
  shown(side: Side): FileEntry[] {
    const pane = this.pane(side);
    const search = side === "remote" ? this.state.search : null;
    // Search results were matched by the host already; the filter text was their query.
    if (search) return shownEntries(search.entries, "", true, pane.sort);
    return shownEntries(pane.entries, pane.filter, useFileWorkspace.getState().showHidden, pane.sort);
  }

  // One search at a time; its progress arrives on "file-search://<opId>".
  async searchRemote(query: string): Promise<void> {
    const sessionId = this.sessionId();
    const root = this.pane("remote").folder;
    const text = query.trim();
    if (!sessionId || !root || !text || this.state.search?.running) return;
    const opId = newId();
    const current = () => this.state.search?.opId === opId;
    this.store.setState({ search: { opId, query: text, running: true, scanned: 0, found: 0, entries: [], truncated: false, errors: [] } });
    const unlisten = await (this.deps.listen?.(`file-search://${opId}`, (payload) => {
      const p = (payload ?? {}) as { scanned?: number; found?: number };
      if (current()) this.store.setState((s) => ({ search: s.search && { ...s.search, scanned: p.scanned ?? s.search.scanned, found: p.found ?? s.search.found } }));
    }) ?? Promise.resolve(() => {})).catch(() => () => {});
    try {
      const reply = await this.deps.invoke<Record<string, unknown>>("sftp_search", { opId, sessionId, root, query: text, showHidden: useFileWorkspace.getState().showHidden });
      if (!current()) return;
      const errors = Array.isArray(reply?.errors) ? (reply.errors as Array<{ path?: unknown; message?: unknown }>).map((e) => ({ path: String(e.path ?? ""), message: typeof e.message === "string" ? e.message : null })) : [];
      const entries = parseEntries(reply?.entries);
      this.store.setState((s) => ({ search: s.search && { ...s.search, running: false, entries, found: entries.length, scanned: Number(reply?.scanned ?? s.search.scanned), truncated: reply?.truncated === true, errors } }));
      if (errors.length) this.deps.notices.error(this.deps.t("files.search.failed"), errors[0].message ?? errors[0].path);
    } catch (error) {
      if (!current()) return;
      this.store.setState((s) => ({ search: s.search && { ...s.search, running: false } }));
      this.deps.notices.error(this.deps.t("files.search.failed"), this.deps.describe(error));
    } finally {
      unlisten();
    }
  }

  clearSearch(): void {
    const search = this.state.search;
    if (!search) return;
    if (search.running) void this.deps.invoke("file_operation_cancel", { opId: search.opId }).catch(() => {});
    this.store.setState({ search: null });
  }

  hostProfile(): HostProfile | undefined {
    return this.hosts.find((h) => h.id === this.state.hostId);
  }

  sessionId(): string {
    return usableSessionId(this.state.session);
  }

  onSessionChange(listener: (hostId: string | null, sessionId: string) => void): () => void {
    this.sessionListeners.add(listener);
    return () => this.sessionListeners.delete(listener);
  }

  // The local pane starts in the home folder unless something asked for another one first.
  async start(): Promise<void> {
    if (this.localStarted) return;
    this.localStarted = true;
    if (this.pane("local").folder !== null) return;
    const home = await this.deps.invoke<string>("fs_home").catch(() => "/");
    if (this.pane("local").folder === null) await this.load("local", typeof home === "string" && home ? home : "/");
  }

  // Follows the saved hosts and their file sessions.
  sync(hosts: readonly HostProfile[], sessions: Readonly<Record<string, FileSession>>): void {
    this.hosts = hosts;
    const current = this.state.hostId;
    const hostId = current && hosts.some((h) => h.id === current) ? current : (hosts[0]?.id ?? null);
    this.follow(hostId, hostId ? (sessions[hostId] ?? OFFLINE) : OFFLINE);
  }

  choose(host: HostProfile, session: FileSession | undefined): void {
    this.deps.invoke("connection_ensure", { host, owner: "file" }).catch(() => {});
    this.follow(host.id, session ?? OFFLINE);
  }

  // Another view asks for a folder; a remote one waits for its host's session to be online.
  navigate(side: Side, path: string, host?: HostProfile, session?: FileSession): void {
    if (side === "local") {
      void this.load("local", path);
      return;
    }
    if (!host) return;
    if ((session?.status ?? "offline") === "offline") return;
    this.pendingRemote = { hostId: host.id, path };
    if (host.id !== this.state.hostId) this.follow(host.id, session ?? OFFLINE);
    else if (usableSessionId(session)) this.takePendingRemote();
  }

  private takePendingRemote(): boolean {
    const pending = this.pendingRemote;
    if (!pending || pending.hostId !== this.state.hostId || !this.sessionId()) return false;
    this.pendingRemote = null;
    void this.load("remote", pending.path);
    return true;
  }

  private follow(hostId: string | null, session: FileSession): void {
    const previous = this.state;
    if (hostId !== previous.hostId) {
      this.store.setState({ hostId, session });
      if (hostId) void this.askSession(hostId);
    } else if (session.status !== previous.session.status || session.sessionId !== previous.session.sessionId) {
      this.store.setState({ session });
    }
    const sessionId = usableSessionId(session);
    const before = this.followed;
    if (before.hostId === hostId && before.sessionId === sessionId) return;
    this.followed = { hostId, sessionId };
    for (const listener of this.sessionListeners) listener(hostId, sessionId);
    const sameHost = before.hostId === hostId;
    this.clearSearch();
    this.loads.remote++;
    this.setPane("remote", { entries: [], selection: emptySelection(), loading: false, ...(sameHost ? {} : { folder: null, filter: "" }) });
    if (!hostId || !sessionId) return;
    if (this.takePendingRemote()) return;
    const folder = sameHost ? (this.pane("remote").folder ?? "/") : (useFileWorkspace.getState().lastRemotePaths[hostId] ?? "/");
    void this.openRemote(folder);
  }

  // A folder that cannot be listed after a reconnect or a host change falls back to "/".
  private async openRemote(folder: string): Promise<void> {
    const outcome = await this.load("remote", folder, { quiet: folder !== "/" });
    if (outcome !== "failed" || folder === "/") return;
    this.deps.notices.error(this.deps.t("files.fallback.title"), this.deps.t("files.fallback.body", { path: folder }));
    await this.load("remote", "/");
  }

  private async askSession(hostId: string): Promise<void> {
    try {
      await this.deps.invoke("connection_session", { hostId, owner: "file" });
    } catch (error) {
      if (this.state.hostId !== hostId) return;
      const host = this.hosts.find((h) => h.id === hostId);
      this.deps.notices.error(this.deps.t("files.sessionFailed", { host: host ? hostName(host) : hostId }), this.deps.describe(error));
    }
  }

  // Only the answer to a pane's latest request counts, and a remote one only while the same
  // host and session are selected.
  async load(side: Side, path: string, options: { quiet?: boolean } = {}): Promise<"loaded" | "stale" | "failed"> {
    const ticket = ++this.loads[side];
    const hostId = this.state.hostId;
    const sessionId = this.sessionId();
    if (side === "remote" && (!hostId || !sessionId)) return "failed";
    const current = () => ticket === this.loads[side] && (side === "local" || (this.state.hostId === hostId && this.sessionId() === sessionId));
    this.setPane(side, { loading: true });
    try {
      const reply = side === "local" ? await this.deps.invoke("fs_list", { path }) : await this.deps.invoke("sftp_list", { sessionId, path });
      if (!current()) return "stale";
      const entries = parseEntries(reply);
      const pane = this.pane(side);
      if (side === "remote" && pane.folder !== path) this.clearSearch();
      const selection = pane.folder === path ? keepListed(pane.selection, entries.map((e) => e.path)) : emptySelection();
      this.setPane(side, { folder: path, entries, selection, loading: false });
      const historyKey = side === "local" ? "local" : hostId!;
      useFileWorkspace.getState().setHistory(historyKey, recordFolder(historyOf(historyKey), path));
      if (side === "remote") useFileWorkspace.getState().setLastRemotePath(hostId!, path);
      return "loaded";
    } catch (error) {
      if (!current()) return "stale";
      this.setPane(side, { loading: false });
      if (!options.quiet) this.deps.notices.error(this.deps.t("files.cannotOpen", { path }), this.deps.describe(error));
      return "failed";
    }
  }

  reload(side: Side): void {
    const folder = this.pane(side).folder;
    if (folder !== null) void this.load(side, folder);
  }

  up(side: Side): void {
    const folder = this.pane(side).folder;
    if (folder !== null && folder !== "/") void this.load(side, parentPath(folder));
  }

  step(side: Side, step: -1 | 1): void {
    const key = side === "local" ? "local" : this.state.hostId;
    if (!key) return;
    const moved = stepHistory(historyOf(key), step);
    if (!moved) return;
    useFileWorkspace.getState().setHistory(key, moved.history);
    void this.load(side, moved.path);
  }

  sortBy(side: Side, key: SortKey): void {
    this.setPane(side, { sort: nextSort(this.pane(side).sort, key) });
  }

  setFilter(side: Side, filter: string): void {
    this.setPane(side, { filter });
  }

  click(side: Side, path: string, modifiers: ClickModifiers): void {
    this.setPane(side, { selection: clickRow(this.pane(side).selection, this.shown(side).map((e) => e.path), path, modifiers) });
  }

  setSelection(side: Side, paths: Iterable<string>): void {
    const set = new Set(paths);
    this.setPane(side, { selection: { paths: set, anchor: set.values().next().value ?? null } });
  }

  selectAll(side: Side): void {
    this.setPane(side, { selection: selectAll(this.shown(side).map((e) => e.path)) });
  }

  clearSelection(side: Side): void {
    this.setPane(side, { selection: emptySelection() });
  }

  // The path reached, for scrolling it into view.
  move(side: Side, key: MoveKey, extend: boolean): string | null {
    const moved = moveSelection(this.pane(side).selection, this.shown(side).map((e) => e.path), key, extend);
    if (!moved) return null;
    this.setPane(side, { selection: moved.selection });
    return moved.focus;
  }

  typeAhead(side: Side, character: string): string | null {
    const found = firstStartingWith(this.shown(side), this.typing[side].push(character));
    if (!found) return null;
    this.setPane(side, { selection: { paths: new Set([found.path]), anchor: found.path } });
    return found.path;
  }

  selectedEntries(side: Side): FileEntry[] {
    const selected = this.pane(side).selection.paths;
    return this.shown(side).filter((e) => selected.has(e.path));
  }
}
