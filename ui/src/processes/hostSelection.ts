// Which saved host the view shows and how the selector names each one.
import type { HostProfile } from "../config/defaults";

export type SessionStatus = "online" | "connecting" | "offline";

export interface FileSession {
  status: SessionStatus;
  sessionId: string;
}

type Obj = Record<string, unknown>;

// The host's file transport as its latest connection snapshot tells it.
export function fileSessionOf(snapshot: Obj | undefined): FileSession {
  const file = snapshot?.file && typeof snapshot.file === "object" ? (snapshot.file as Obj) : {};
  const status = file.status === "online" || file.status === "connecting" ? file.status : "offline";
  return { status, sessionId: typeof file.sessionId === "string" ? file.sessionId : "" };
}

// A session id counts only while its session is online.
export const usableSessionId = (session: FileSession | undefined) => (session?.status === "online" ? session.sessionId : "");

// The current host while it is saved; else the first one with a live file session; else the first.
export function selectedHostId(current: string | null, hosts: readonly HostProfile[], sessions: Readonly<Record<string, FileSession>>): string | null {
  if (current && hosts.some((h) => h.id === current)) return current;
  return (hosts.find((h) => usableSessionId(sessions[h.id])) ?? hosts[0])?.id ?? null;
}

export const hostAddress = (host: HostProfile) => `${host.username}@${host.host}:${host.port}`;
export const hostName = (host: HostProfile) => host.name || hostAddress(host);

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function hostOptionLabel(host: HostProfile, session: FileSession | undefined, t: Translate): string {
  const status = session?.status ?? "offline";
  const suffix = status === "online" ? "" : t(status === "connecting" ? "procView.host.connecting" : "procView.host.offline");
  return hostName(host) + suffix;
}
