// The processes and services view's live part: which host and session it works on, the init
// probe, the list loads and their polling. The view renders the store and calls the methods;
// everything timed lives here, so one dispose() ends it.
import { createStore, type StoreApi } from "zustand/vanilla";

import type { Invoke } from "../bridge";
import type { HostProfile } from "../config/defaults";
import { selectedHostId, usableSessionId, type FileSession } from "./hostSelection";
import { INITIAL_SORT, nextSort, type SortState } from "./listOrder";
import type { CronList, ProbeInfo, ProcessEntry, ServiceEntry, Tab } from "./records";

export interface ProbeState {
  status: "idle" | "pending" | "ok" | "error";
  info: ProbeInfo | null;
  error: string;
}

export interface ViewState {
  hostId: string | null;
  sessionId: string;
  session: FileSession;
  tab: Tab;
  probe: ProbeState;
  processes: ProcessEntry[];
  services: ServiceEntry[];
  cron: CronList | null;
  errors: Partial<Record<Tab, string>>;
  loading: Partial<Record<Tab, boolean>>;
  search: string;
  runningOnly: boolean;
  sort: Record<Tab, SortState>;
  selection: string | null;
}

export interface Polling {
  enabled: boolean;
  intervalMs: number;
}

export interface ControllerDeps {
  invoke: Invoke;
  // An error as the sentence the view shows.
  describe(error: unknown): string;
  sleep?(ms: number): Promise<void>;
}

// Waits before each probe attempt: the file session may still be settling after a connect.
const PROBE_DELAYS_MS = [0, 500, 1000];
const OFFLINE: FileSession = { status: "offline", sessionId: "" };

const emptyLists = { processes: [], services: [], cron: null, errors: {}, selection: null, search: "" } satisfies Partial<ViewState>;

export function initialViewState(): ViewState {
  return {
    hostId: null,
    sessionId: "",
    session: OFFLINE,
    tab: "processes",
    probe: { status: "idle", info: null, error: "" },
    ...emptyLists,
    loading: {},
    runningOnly: false,
    sort: { ...INITIAL_SORT },
  };
}

export class ProcessServicesController {
  readonly store: StoreApi<ViewState> = createStore<ViewState>(() => initialViewState());
  private probeRun = 0;
  // Bumped when the host changes, so loads of the previous host drop their answers.
  private hostRun = 0;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private disposed = false;
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(private readonly deps: ControllerDeps) {
    this.sleep = deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  }

  private get state() {
    return this.store.getState();
  }

  private set(patch: Partial<ViewState>) {
    if (!this.disposed) this.store.setState(patch);
  }

  // Follows the saved hosts and their file sessions; a new host or session probes again and
  // loads the current tab.
  sync(hosts: readonly HostProfile[], sessions: Readonly<Record<string, FileSession>>): void {
    const hostId = selectedHostId(this.state.hostId, hosts, sessions);
    this.follow(hostId, hostId ? (sessions[hostId] ?? OFFLINE) : OFFLINE);
  }

  // The user's choice: the host's file session is asked for, and a failure left to its status.
  choose(host: HostProfile, session: FileSession | undefined): void {
    this.deps.invoke("connection_ensure", { host, owner: "file" }).catch(() => {});
    this.follow(host.id, session ?? OFFLINE);
  }

  private follow(hostId: string | null, session: FileSession): void {
    const sessionId = usableSessionId(session);
    const previous = this.state;
    const hostChanged = hostId !== previous.hostId;
    if (!hostChanged && sessionId === previous.sessionId) {
      if (session.status !== previous.session.status) this.set({ session });
      return;
    }
    if (hostChanged) {
      this.hostRun++;
      this.set({ ...emptyLists, hostId, session, sessionId, loading: {} });
    } else this.set({ session, sessionId });
    if (!hostId) {
      this.probeRun++;
      this.set({ probe: { status: "idle", info: null, error: "" } });
      return;
    }
    void this.probe();
    void this.load(this.state.tab);
  }

  setTab(tab: Tab): void {
    if (tab === this.state.tab) return;
    this.set({ tab, ...emptyLists });
    void this.load(tab);
  }

  setSearch = (search: string) => this.set({ search });
  setRunningOnly = (runningOnly: boolean) => this.set({ runningOnly });
  select = (selection: string | null) => this.set({ selection });

  sortBy(key: string): void {
    const { tab, sort } = this.state;
    this.set({ sort: { ...sort, [tab]: nextSort(tab, sort[tab], key) } });
  }

  refresh = () => void this.load(this.state.tab);

  private async probe(): Promise<void> {
    const run = ++this.probeRun;
    const hostId = this.state.hostId!;
    this.set({ probe: { ...this.state.probe, status: "pending", error: "" } });
    let error: unknown = null;
    for (const delay of PROBE_DELAYS_MS) {
      if (delay) await this.sleep(delay);
      if (run !== this.probeRun) return;
      try {
        const sessionId = await this.deps.invoke<string>("connection_session", { hostId, owner: "file" });
        const info = await this.deps.invoke<ProbeInfo>("probe_init_system", { sessionId });
        if (run === this.probeRun) this.set({ probe: { status: "ok", info, error: "" } });
        return;
      } catch (e) {
        error = e;
      }
    }
    if (run === this.probeRun) this.set({ probe: { status: "error", info: this.state.probe.info, error: this.deps.describe(error) } });
  }

  // One load of a tab's list at a time; a tick that finds one running is skipped.
  async load(tab: Tab): Promise<void> {
    const { hostId, sessionId, loading } = this.state;
    if (!hostId || !sessionId || loading[tab]) return;
    const run = this.hostRun;
    const current = () => run === this.hostRun && this.state.tab === tab;
    this.set({ loading: { ...this.state.loading, [tab]: true } });
    try {
      const session = await this.deps.invoke<string>("connection_session", { hostId, owner: "file" });
      const patch = await this.fetch(tab, session);
      if (current()) this.set({ ...patch, errors: { ...this.state.errors, [tab]: undefined } });
    } catch (error) {
      if (current()) this.set({ ...emptyList(tab), errors: { ...this.state.errors, [tab]: this.deps.describe(error) } });
    } finally {
      if (run === this.hostRun) this.set({ loading: { ...this.state.loading, [tab]: false } });
    }
  }

  private async fetch(tab: Tab, sessionId: string): Promise<Partial<ViewState>> {
    if (tab === "processes") return { processes: await this.deps.invoke<ProcessEntry[]>("list_processes", { sessionId }) };
    if (tab === "cron") return { cron: await this.deps.invoke<CronList>("list_cron_jobs", { sessionId }) };
    const [services, info] = await this.deps.invoke<[ServiceEntry[], ProbeInfo]>("list_services", { sessionId });
    this.probeRun++;
    return { services, probe: { status: "ok", info, error: "" } };
  }

  setPolling(polling: Polling): void {
    clearInterval(this.pollTimer);
    this.pollTimer = undefined;
    if (!polling.enabled || this.disposed) return;
    this.pollTimer = setInterval(() => void this.load(this.state.tab), polling.intervalMs);
  }

  dispose(): void {
    this.disposed = true;
    this.probeRun++;
    this.hostRun++;
    clearInterval(this.pollTimer);
  }
}

const emptyList = (tab: Tab): Partial<ViewState> => (tab === "processes" ? { processes: [] } : tab === "services" ? { services: [] } : { cron: null });
