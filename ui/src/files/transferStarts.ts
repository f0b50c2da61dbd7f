// Starting transfers for a user action: one task id per action, one transfer per entry.
// The core keeps every transfer started here and reports it on "transfers://changed"; a
// start it refused is kept by the interface as a finished entry with its error.
import { create } from "zustand";

import type { Invoke } from "../bridge";
import { newId } from "../config/ids";
import { useFileWorkspace } from "./fileWorkspaceStore";
import { baseName, joinPath } from "./paths";
import type { TransferRecord } from "./transferTasks";

export interface TransferTarget {
  sessionId: string;
  hostId: string;
  hostName: string;
}

export interface TransferItem {
  path: string;
  kind?: "file" | "dir" | "symlink";
  size?: number;
}

interface FailedStarts {
  byId: Record<string, TransferRecord>;
  add(record: TransferRecord): void;
  remove(ids: readonly string[]): void;
}

export const useFailedStarts = create<FailedStarts>((set) => ({
  byId: {},
  add: (record) => set((s) => ({ byId: { ...s.byId, [record.id]: record } })),
  remove: (ids) =>
    set((s) => {
      const byId = { ...s.byId };
      for (const id of ids) delete byId[id];
      return { byId };
    }),
}));

export interface StartDeps {
  invoke: Invoke;
  describe(error: unknown): string;
}

// Downloads go into `destination` under the entry's name; uploads into the remote folder
// under the local path's last component, with the kind left to the core.
export async function startTransfers(deps: StartDeps, target: TransferTarget, direction: "upload" | "download", items: readonly TransferItem[], destination: string): Promise<string[]> {
  const taskId = newId();
  const options = useFileWorkspace.getState().options;
  const started: string[] = [];
  for (const item of items) {
    const name = baseName(item.path);
    const localPath = direction === "upload" ? item.path : joinPath(destination, name);
    const remotePath = direction === "upload" ? joinPath(destination, name) : item.path;
    const kind = direction === "download" ? (item.kind === "dir" ? "dir" : "file") : null;
    try {
      const id = await deps.invoke<string>("transfer_start", {
        sessionId: target.sessionId,
        direction,
        kind,
        localPath,
        remotePath,
        presentation: { hostId: target.hostId, hostName: target.hostName, taskId, options },
      });
      started.push(id);
    } catch (error) {
      useFailedStarts.getState().add({
        id: `failed-${newId()}`,
        fileName: name,
        direction,
        kind: kind ?? undefined,
        total: direction === "download" ? (item.size ?? 0) : 0,
        transferred: 0,
        done: true,
        error: deps.describe(error),
        hostId: target.hostId,
        hostName: target.hostName,
        taskId,
        sessionId: target.sessionId,
        localPath,
        remotePath,
        startedAt: Date.now(),
      });
    }
  }
  return started;
}
