// "sync://progress" records: scan counts per side and apply counts, each under the operation
// id of the comparison, sync or rule run that sent it.
import { useEffect, useState } from "react";

import type { Listen } from "../bridge";

export const SYNC_PROGRESS_EVENT = "sync://progress";

export type SyncProgress = { phase: "scan"; side: string; scanned: number; path: string } | { phase: "apply"; completed: number; total: number; path: string };

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function parseProgress(payload: unknown): { opId: string; progress: SyncProgress } | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.opId !== "string") return null;
  const path = typeof p.path === "string" ? p.path : "";
  if (p.phase === "scan") return { opId: p.opId, progress: { phase: "scan", side: typeof p.side === "string" ? p.side : "", scanned: count(p.scanned), path } };
  if (p.phase === "apply") return { opId: p.opId, progress: { phase: "apply", completed: count(p.completed), total: count(p.total), path } };
  return null;
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function progressText(progress: SyncProgress, t: Translate): string {
  if (progress.phase === "scan") {
    const side = t(progress.side === "remote" ? "sync.progress.remote" : "sync.progress.local");
    return t("sync.progress.scan", { side, count: progress.scanned, path: progress.path });
  }
  return t("sync.progress.apply", { completed: progress.completed, total: progress.total, path: progress.path });
}

// The latest record of every operation the filter takes, while the component is shown.
export function useSyncProgress(listen: Listen, wanted: (opId: string) => boolean): Record<string, SyncProgress> {
  const [latest, setLatest] = useState<Record<string, SyncProgress>>({});
  const [filter] = useState(() => ({ wanted }));
  filter.wanted = wanted;
  useEffect(() => {
    let stop: (() => void) | null = null;
    let ended = false;
    void listen(SYNC_PROGRESS_EVENT, (payload) => {
      const record = parseProgress(payload);
      if (record && filter.wanted(record.opId)) setLatest((current) => ({ ...current, [record.opId]: record.progress }));
    })
      .then((unlisten) => (ended ? unlisten() : (stop = unlisten)))
      .catch(() => {});
    return () => {
      ended = true;
      stop?.();
    };
  }, [listen, filter]);
  return latest;
}
