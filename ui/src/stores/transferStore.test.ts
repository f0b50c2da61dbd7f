import { beforeEach, describe, expect, it } from "vitest";

import { useTransferStore } from "./liveStores";

const apply = (record: Record<string, unknown>) => useTransferStore.getState().apply(record);
const held = (id: string) => useTransferStore.getState().byId[id];

describe("transfer records by revision", () => {
  beforeEach(() => useTransferStore.setState({ byId: {}, revisions: {}, added: 0 }));

  it("merges newer records, drops older or equal ones and counts additions", () => {
    expect(apply({ id: "t1", revision: 2, fileName: "a", transferred: 10 })).toEqual({ applied: true, added: true, finished: false });
    expect(apply({ id: "t1", revision: 2, transferred: 99 }).applied).toBe(false);
    expect(apply({ id: "t1", revision: 1, transferred: 5 }).applied).toBe(false);
    apply({ id: "t1", revision: 3, transferred: 20 });
    expect(held("t1")).toMatchObject({ fileName: "a", transferred: 20, revision: 3 });
    expect(useTransferStore.getState().added).toBe(1);
  });

  it("reports a finish only on the record that newly ends without error", () => {
    apply({ id: "t1", revision: 1, done: false });
    expect(apply({ id: "t1", revision: 2, done: true }).finished).toBe(true);
    expect(apply({ id: "t1", revision: 3, done: true }).finished).toBe(false);
    apply({ id: "t2", revision: 1 });
    expect(apply({ id: "t2", revision: 2, done: true, error: "denied" }).finished).toBe(false);
  });

  it("removes on a removal record and keeps a stale record from bringing it back", () => {
    apply({ id: "t1", revision: 4 });
    apply({ id: "t1", revision: 5, removed: true });
    expect(held("t1")).toBeUndefined();
    expect(apply({ id: "t1", revision: 4, done: true }).applied).toBe(false);
    expect(held("t1")).toBeUndefined();
  });
});
