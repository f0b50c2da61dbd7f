import type { Invoke } from "../bridge";
import { toAppError } from "../errors/appError";
import { useHostStore } from "../stores/hostStore";
import { getSettings } from "../stores/settingsStore";
import { useWorkspaceStore, type Pane } from "../stores/workspaceStore";
import { createLocalBackend, paneSize } from "../terminal/localBackend";

type Size = { cols: number; rows: number };
export interface PaneBackendHooks {
  // A restored pane's stored environment.
  readEnvironment?(pane: Pane): Promise<Record<string, string> | undefined>;
  // The user's login shell, once the core has named it (null: unknown).
  loginShell?(): Promise<string | null>;
  // Resolves once the workspace mirror calls queued so far went out.
  mirrorSettled?(): Promise<void>;
}

const currentPane = (id: string) => useWorkspaceStore.getState().panes[id];

// The panes' backends: each created once, shared while its creation is in progress, and
// killed with its pane. SSH panes wait until the workspace mirror went out once.
export class PaneBackends {
  private readonly creating = new Map<string, Promise<string>>();
  private sshReleased!: () => void;
  private readonly sshGate = new Promise<void>((resolve) => (this.sshReleased = resolve));

  constructor(
    private readonly invoke: Invoke,
    private readonly hooks: PaneBackendHooks = {},
  ) {}

  // No SSH pane opens a channel before the workspace mirror went out once.
  releaseSshPanes(): void {
    this.sshReleased();
  }

  private async create(pane: Pane, size: Size): Promise<string> {
    const invoke = this.invoke;
    if (pane.kind === "local") {
      const profiles = useHostStore.getState().localProfiles;
      const profile = profiles.find((p) => p.id === pane.localProfileId) ?? profiles[0];
      const { readEnvironment, loginShell } = this.hooks;
      const captured = pane.historyId && readEnvironment ? ((await readEnvironment(pane).catch(() => undefined)) ?? pane.environment) : pane.environment;
      const shell = loginShell ? await loginShell().catch(() => null) : null;
      return createLocalBackend(invoke, profile, getSettings(), size, captured, shell);
    }
    if (pane.kind === "serial") {
      if (!pane.serial) throw { code: "serial.config_missing" };
      return invoke<string>("serial_create", { ...pane.serial, ...size });
    }
    if (pane.kind === "ssh") {
      await this.sshGate;
      // The core learns of a new pane from the mirror queued with it; asked before that, it
      // would answer that the pane is not wanted.
      await this.hooks.mirrorSettled?.().catch(() => {});
      const reply = await invoke<{ panes?: Array<{ id?: string; paneId?: string; backendId?: string; sshSessionId?: string }> }>(
        "connection_pane",
        { paneId: pane.id, hostId: pane.hostId },
      );
      const entry = reply?.panes?.find((p) => (p.id ?? p.paneId) === pane.id);
      if (!entry?.backendId) throw { code: "error.fallback", detail: "no channel for pane" };
      useWorkspaceStore.getState().updatePane(pane.id, { sshSessionId: entry.sshSessionId });
      return entry.backendId;
    }
    throw new Error(`backendOps: unsupported session kind: ${JSON.stringify(pane.kind)}`);
  }

  // The pane's backend, created once: a second request shares the creation in progress, and
  // a backend that arrives for a pane closed meanwhile is killed at once.
  ensure(paneId: string, cols?: number, rows?: number): Promise<string> {
    const pane = currentPane(paneId);
    if (!pane) return Promise.reject(toAppError("pane closed"));
    if (pane.backendId) return Promise.resolve(pane.backendId);
    const pending = this.creating.get(paneId);
    if (pending) return pending;
    const size = paneSize(cols, rows, pane);
    const promise = this.create(pane, size).then(
      (backendId) => {
        this.creating.delete(paneId);
        if (!currentPane(paneId)) {
          if (pane.kind !== "ssh") void this.kill(pane.kind, backendId);
          throw toAppError("pane closed");
        }
        useWorkspaceStore.getState().updatePane(paneId, { backendId, status: "online", cols: size.cols, rows: size.rows });
        return backendId;
      },
      (error) => {
        this.creating.delete(paneId);
        throw error;
      },
    );
    this.creating.set(paneId, promise);
    return promise;
  }

  private kill(kind: string, backendId: string): Promise<unknown> {
    const name = kind === "serial" ? "serial_kill" : "pty_kill";
    const args = kind === "serial" ? { serialId: backendId } : { ptyId: backendId };
    return this.invoke(name, args).catch(() => {});
  }

  // Local and serial backends end with their pane; SSH panes only leave the workspace and
  // the core learns of it from the next mirror.
  release(pane: Pane): void {
    if (pane.kind !== "local" && pane.kind !== "serial") return;
    const pending = this.creating.get(pane.id);
    if (pending) {
      pending.then((id) => this.kill(pane.kind, id), () => {});
      return;
    }
    if (pane.backendId) void this.kill(pane.kind, pane.backendId);
  }
}
