// The dock's buttons on transfers the core keeps: pause and cancel by their commands,
// resume and retry by a retry from the recorded job.
import type { Invoke } from "../bridge";
import type { TransferRecord, TransferState } from "./transferTasks";
import { transferState } from "./transferTasks";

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

export async function runDockAction(invoke: Invoke, action: DockAction, record: TransferRecord): Promise<void> {
  if (!record.managed) throw new Error("transfer is not kept by the core");
  await invoke(COMMANDS[action], { transferId: record.id });
}

// A task's button applies to its folder aggregate, else to every part that offers it.
export function taskTargets(parts: readonly TransferRecord[], action: DockAction): TransferRecord[] {
  const aggregate = parts.find((p) => p.kind === "dir");
  const pool = aggregate ? [aggregate] : parts;
  return pool.filter((p) => actionsFor(transferState(p)).includes(action));
}
