import { useMonitorStore } from "../stores/liveStores";
import { useMonitorPinStore } from "../stores/monitorPinStore";

type Obj = Record<string, unknown>;

const member = (value: unknown, key: string): unknown => (value && typeof value === "object" ? (value as Obj)[key] : undefined);

// A report that goes into the monitor store. One without an entry (the host went away) or
// whose metrics say "offline" also takes the host off the resource monitor; a report older
// than the one held changes nothing.
export function applyMonitorReport(report: unknown): boolean {
  if (!report || typeof report !== "object") return false;
  const hostId = member(report, "hostId");
  if (typeof hostId !== "string" || !hostId) return false;
  if (!useMonitorStore.getState().apply(hostId, report as Obj)) return false;
  const entry = member(report, "entry");
  if (!entry || member(member(entry, "metrics"), "status") === "offline") useMonitorPinStore.getState().unpin(hostId);
  return true;
}
