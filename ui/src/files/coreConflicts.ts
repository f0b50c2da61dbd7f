// Answers the conflict questions the core asks on a transfer's record: each question once,
// one holder per conflict group while any transfer of the group is unfinished, and nothing
// sent when the record moved on (done, paused, gone, or asking something else) meanwhile.
import type { Invoke } from "../bridge";
import { ConflictHolder, type ConflictDecider } from "./conflicts";
import { baseName } from "./paths";
import type { TransferRecord } from "./transferTasks";

export interface CoreConflictDeps {
  invoke: Invoke;
  decider: ConflictDecider;
  lookup(id: string): TransferRecord | undefined;
  failed(error: unknown): void;
}

const groupOf = (r: TransferRecord) => r.conflictGroup || r.taskId || r.id;

export function asksConflicts(r: TransferRecord): boolean {
  return !r.done && !r.paused && r.stage === "awaiting-conflicts" && (r.needsConflicts?.length ?? 0) > 0 && typeof r.conflictRequest === "number";
}

export class CoreConflictAnswers {
  private readonly answering = new Map<string, number>();
  private readonly holders = new Map<string, ConflictHolder>();

  constructor(private readonly deps: CoreConflictDeps) {}

  consider(records: readonly TransferRecord[]): void {
    const open = new Set(records.filter((r) => !r.done).map(groupOf));
    for (const group of this.holders.keys()) if (!open.has(group)) this.holders.delete(group);
    for (const record of records) {
      if (asksConflicts(record) && this.answering.get(record.id) !== record.conflictRequest) void this.answer(record);
    }
  }

  private stillAsking(id: string, request: number): boolean {
    const now = this.deps.lookup(id);
    return !!now && asksConflicts(now) && now.conflictRequest === request;
  }

  private async answer(record: TransferRecord): Promise<void> {
    const request = record.conflictRequest!;
    this.answering.set(record.id, request);
    const group = groupOf(record);
    const holder = this.holders.get(group) ?? new ConflictHolder();
    this.holders.set(group, holder);
    const direction = record.direction === "download" ? "download" : "upload";
    const decisions: Record<string, { action: string; localPath?: string }> = {};
    for (const conflict of record.needsConflicts ?? []) {
      if (!this.stillAsking(record.id, request)) return;
      const action = await this.deps.decider.decide(holder, {
        direction,
        name: baseName(direction === "upload" ? conflict.remotePath : conflict.localPath),
        newSize: conflict.size,
        existingSize: conflict.existingSize,
      });
      decisions[conflict.remotePath] = action === "rename" ? { action, localPath: conflict.localPath } : { action };
    }
    if (!this.stillAsking(record.id, request)) return;
    await this.deps.invoke("transfer_resolve_conflicts", { transferId: record.id, request, decisions }).catch(this.deps.failed);
  }
}
