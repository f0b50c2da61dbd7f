import { probeReason } from "../startup/probeReason";
import type { Reachability } from "../startup/reachability";

export type Tone = "success" | "warning" | "danger" | "neutral";

type Translate = (key: string, values?: Record<string, unknown>) => string;
type Obj = Record<string, unknown>;

export interface TerminalSession {
  status: "online" | "connecting" | "offline";
  sessionId: string;
}

// The host's terminal transport as its latest connection snapshot tells it.
export function terminalSessionOf(snapshot: Obj | undefined): TerminalSession {
  const terminal = snapshot?.terminal && typeof snapshot.terminal === "object" ? (snapshot.terminal as Obj) : {};
  const status = terminal.status === "online" || terminal.status === "connecting" ? terminal.status : "offline";
  return { status, sessionId: typeof terminal.sessionId === "string" ? terminal.sessionId : "" };
}

export interface StatusBadge {
  status: TerminalSession["status"];
  label: string;
  tone: Tone;
  tooltip: string | null;
}

// An offline host takes its tone and tooltip from the reachability poll.
export function statusBadge(session: TerminalSession, reach: Reachability | undefined, host: { host: string; port: number }, t: Translate): StatusBadge {
  const label = t(`center.status.${session.status}`);
  if (session.status === "online") return { status: "online", label, tone: "success", tooltip: null };
  if (session.status === "connecting") return { status: "connecting", label, tone: "warning", tooltip: null };
  switch (reach?.state) {
    case "reachable":
      return { status: "offline", label, tone: "success", tooltip: t("center.status.reachable", { ms: reach.latencyMs ?? 0 }) };
    case "unreachable":
      return { status: "offline", label, tone: "danger", tooltip: t("center.status.unreachable", { reason: probeReason(reach.error, t) }) };
    case "pending":
      return { status: "offline", label, tone: "warning", tooltip: t("center.status.pending", { host: host.host, port: host.port }) };
    default:
      return { status: "offline", label, tone: "neutral", tooltip: null };
  }
}

// "正在连接跳板 2/3（bastion）" while a chained connect reports its hops.
export function hopProgressText(progress: Obj | undefined, t: Translate): string | null {
  if (!progress) return null;
  const hop = progress.hop;
  const total = progress.total;
  if (typeof hop !== "number" || typeof total !== "number") return null;
  const name = typeof progress.hostName === "string" && progress.hostName ? progress.hostName : typeof progress.host === "string" ? progress.host : "";
  return t("center.status.hop", { hop, total, host: name });
}

// Pinning needs a live session; unpinning is always possible.
export const canTogglePin = (pinned: boolean, session: TerminalSession) => pinned || (session.status === "online" && session.sessionId !== "");
