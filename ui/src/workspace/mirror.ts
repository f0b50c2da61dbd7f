import type { HostProfile, Settings } from "../config/defaults";
import type { Invoke } from "../bridge";
import { tolerant } from "../lib/tolerant";
import { environmentParams } from "../terminal/environment";
import type { WorkspaceState } from "../stores/workspaceStore";
import { quickHostsOf } from "./model";

const clampSize = (v: unknown, fallback: number) =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(65535, Math.max(2, Math.floor(v))) : fallback;

export function paneSpecs(ws: WorkspaceState, settings: Settings) {
  return Object.values(ws.panes)
    .filter((p) => p.kind === "ssh" && p.hostId)
    .map((p) => ({
      id: p.id,
      hostId: p.hostId!,
      cols: clampSize(p.cols, 80),
      rows: clampSize(p.rows, 24),
      termType: settings.termType.trim() || "xterm-256color",
      ...environmentParams(settings, "ssh", p.environment),
    }));
}

export function mirrorArgs(ws: WorkspaceState, settings: Settings, hosts: HostProfile[]) {
  const panes = paneSpecs(ws, settings);
  const quick = Object.values(quickHostsOf(ws.quickConnectHosts)) as unknown as HostProfile[];
  const profiles: HostProfile[] = [];
  for (const spec of panes) {
    const host = hosts.find((h) => h.id === spec.hostId) ?? quick.find((h) => h.id === spec.hostId);
    if (host && !profiles.includes(host)) profiles.push(host);
  }
  return { panes, hosts: profiles, workspace: ws };
}

// Sends the mirror behind the previous call, never two at once, and only when its text
// changed since the last one sent. A failed call does not stop later ones.
export class MirrorQueue {
  private lastText: string | null = null;
  private tail: Promise<void> = Promise.resolve();

  constructor(
    private readonly invoke: Invoke,
    private readonly afterSend: () => void = () => {},
  ) {}

  // Resolves once the calls queued so far have finished.
  settled(): Promise<void> {
    return this.tail;
  }

  offer(args: ReturnType<typeof mirrorArgs>): Promise<void> {
    const text = JSON.stringify(args);
    if (text === this.lastText) return this.tail;
    this.lastText = text;
    this.tail = this.tail.then(async () => {
      await tolerant("connection_panes", () => this.invoke("connection_panes", JSON.parse(text)));
      this.afterSend();
    });
    return this.tail;
  }
}
