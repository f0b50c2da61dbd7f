// The dock's buttons. On transfers the core keeps: pause and cancel by their commands,
// resume and retry by a retry from the recorded job. A start the core refused is only known
// to the interface; its retry starts it again in its task and drops the failed entry.
import type { TransferRecord, TransferState } from "./transferTasks";
import { transferState } from "./transferTasks";
import { restartTransfer, type RestartDeps } from "./transferResults";

export type DockAction = "pause" | "resume" | "cancel" | "retry";

const COMMANDS: Record<DockAction, string> = { pause: "transfer_pause", resume: "transfer_retry", cancel: "transfer_cancel", retry: "transfer_retry" };

// Which buttons a transfer in a state offers.
export function actionsFor(state: TransferState): DockAction[] {
  switch (state) {
    case "running":
      return ["pause", "cancel"];
    case "paused":
      return ["resume", "cancel"];
    case "error":
      return ["retry"];
    default:
      return [];
  }
}

// What a row offers: a start the core never knew can only be retried.
export const rowActions = (record: TransferRecord): DockAction[] => {
  const actions = actionsFor(transferState(record));
  return record.managed ? actions : actions.filter((a) => a === "retry");
};

export interface DockDeps extends RestartDeps {
  dropFailedStart(id: string): void;
}

export async function runDockAction(deps: DockDeps, action: DockAction, record: TransferRecord): Promise<void> {
  if (record.managed) {
    await deps.invoke(COMMANDS[action], { transferId: record.id });
    return;
  }
  if (action !== "retry") throw new Error("transfer is not kept by the core");
  const direction = record.direction === "upload" ? "upload" : "download";
  await restartTransfer(deps, {
    hostId: record.hostId,
    hostName: record.hostName,
    taskId: record.taskId ?? record.id,
    parentId: record.parentId ?? null,
    direction,
    kind: direction === "download" ? (record.kind ?? "file") : null,
    localPath: record.localPath,
    remotePath: record.remotePath,
  });
  deps.dropFailedStart(record.id);
}

// A task's button acts on every part that offers it: the folder transfer and the files of
// it that were started again on their own.
export const taskTargets = (parts: readonly TransferRecord[], action: DockAction): TransferRecord[] => parts.filter((p) => rowActions(p).includes(action));
