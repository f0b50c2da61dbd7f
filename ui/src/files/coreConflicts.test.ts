import { describe, expect, it, vi } from "vitest";

import { ConflictDecider, type ConflictAnswer } from "./conflicts";
import { CoreConflictAnswers } from "./coreConflicts";
import type { TransferRecord } from "./transferTasks";

const asking = (patch: Partial<TransferRecord> = {}): TransferRecord => ({
  id: "t1",
  direction: "upload",
  taskId: "task",
  stage: "awaiting-conflicts",
  conflictRequest: 3,
  needsConflicts: [
    { remotePath: "/r/a.txt", localPath: "/l/a.txt", size: 5, existingSize: 9 },
    { remotePath: "/r/b.txt", localPath: "/l/b.txt", size: 1, existingSize: 2 },
  ],
  ...patch,
});

function setup(answer: (name: string) => Promise<ConflictAnswer | null>) {
  const records = new Map<string, TransferRecord>();
  const invoke = vi.fn(async () => null);
  const asked: string[] = [];
  const decider = new ConflictDecider(
    () => "ask",
    (q) => (asked.push(q.name), answer(q.name)),
  );
  const answers = new CoreConflictAnswers({ invoke: invoke as never, decider, lookup: (id) => records.get(id), failed: () => {} });
  const put = (r: TransferRecord) => (records.set(r.id, r), answers.consider([...records.values()]));
  return { put, invoke, asked };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("answers to the core's conflict questions", () => {
  it("asks each conflict once, keeps an apply-to-all answer and sends a rename with its local path", async () => {
    const { put, invoke, asked } = setup(async () => ({ action: "rename", applyToAll: true }));
    put(asking());
    put(asking({ transferred: 0 }));
    await settle();
    expect(asked).toEqual(["a.txt"]);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith("transfer_resolve_conflicts", {
      transferId: "t1",
      request: 3,
      decisions: { "/r/a.txt": { action: "rename", localPath: "/l/a.txt" }, "/r/b.txt": { action: "rename", localPath: "/l/b.txt" } },
    });
  });

  it("abandons the answer when the transfer was paused or asks another request meanwhile", async () => {
    let reply: (a: ConflictAnswer) => void = () => {};
    const { put, invoke } = setup(() => new Promise((r) => (reply = r)));
    put(asking());
    await settle();
    put(asking({ paused: true }));
    reply({ action: "overwrite", applyToAll: true });
    await settle();
    expect(invoke).not.toHaveBeenCalled();
  });

  it("names a download's conflict after its local file", async () => {
    const { put, asked } = setup(async () => ({ action: "skip", applyToAll: false }));
    put(asking({ direction: "download", needsConflicts: [{ remotePath: "/r/remote-name", localPath: "/l/local-name", size: 1, existingSize: 1 }] }));
    await settle();
    expect(asked).toEqual(["local-name"]);
  });
});
