// Search and sort of the three lists; pure, so the view only renders what comes out.
import type { CronEntry, ProcessEntry, ServiceEntry, Tab } from "./records";

export type Direction = "asc" | "desc";
export interface SortState {
  key: string;
  direction: Direction;
}

export const INITIAL_SORT: Record<Tab, SortState> = {
  processes: { key: "pcpu", direction: "desc" },
  services: { key: "name", direction: "asc" },
  cron: { key: "schedule", direction: "asc" },
};

// The current key flips; another key starts descending for processes (the busiest first)
// and ascending for the others.
export function nextSort(tab: Tab, current: SortState, key: string): SortState {
  if (current.key === key) return { key, direction: current.direction === "asc" ? "desc" : "asc" };
  return { key, direction: tab === "processes" ? "desc" : "asc" };
}

const textOrder = (a: string, b: string) => a.localeCompare(b);

function compareProcess(a: ProcessEntry, b: ProcessEntry, key: string): number {
  const x = a[key as keyof ProcessEntry];
  const y = b[key as keyof ProcessEntry];
  if (typeof x === "number" && typeof y === "number") return x - y;
  return textOrder(String(x ?? ""), String(y ?? ""));
}

const compareService = (a: ServiceEntry, b: ServiceEntry, key: string) =>
  textOrder(String(a[key as keyof ServiceEntry] ?? ""), String(b[key as keyof ServiceEntry] ?? ""));

function compareCron(a: CronEntry, b: CronEntry, key: string): number {
  if (key === "enabled") return Number(a.enabled) - Number(b.enabled);
  if (key === "user") return textOrder(a.user ?? "", b.user ?? "");
  return textOrder(String(a[key as keyof CronEntry] ?? ""), String(b[key as keyof CronEntry] ?? ""));
}

function sorted<T>(list: readonly T[], sort: SortState, compare: (a: T, b: T, key: string) => number): T[] {
  const sign = sort.direction === "asc" ? 1 : -1;
  return [...list].sort((a, b) => sign * compare(a, b, sort.key));
}

const matches = (needle: string, fields: Array<string | null | undefined>) =>
  !needle || fields.some((field) => (field ?? "").toLowerCase().includes(needle));

export function shownProcesses(list: readonly ProcessEntry[], search: string, sort: SortState): ProcessEntry[] {
  const needle = search.toLowerCase();
  return sorted(
    list.filter((p) => matches(needle, [String(p.pid), p.user, p.comm, p.args])),
    sort,
    compareProcess,
  );
}

export function shownServices(list: readonly ServiceEntry[], search: string, runningOnly: boolean, sort: SortState): ServiceEntry[] {
  const needle = search.toLowerCase();
  return sorted(
    list.filter((s) => (!runningOnly || s.state === "running") && matches(needle, [s.name, s.description, s.state, s.kind])),
    sort,
    compareService,
  );
}

export function shownCron(list: readonly CronEntry[], search: string, sort: SortState): CronEntry[] {
  const needle = search.toLowerCase();
  return sorted(
    list.filter((c) => matches(needle, [c.schedule, c.command, c.user, c.sourceFile])),
    sort,
    compareCron,
  );
}
