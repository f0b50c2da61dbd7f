import { describe, expect, it } from "vitest";

import { WebPaneController } from "./webPane";

// A core whose every answer the test releases by hand.
function slowCore() {
  const calls: Array<{ name: string; args: Record<string, unknown>; resolve(v?: unknown): void; reject(e: unknown): void }> = [];
  const invoke = (name: string, args?: Record<string, unknown>) =>
    new Promise((resolve, reject) => calls.push({ name, args: args ?? {}, resolve, reject })) as never;
  return { calls, invoke };
}
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("a web pane over its element", () => {
  it("syncs only after creation, one call at a time, with the latest bounds and visibility", async () => {
    const core = slowCore();
    let width = 100;
    let visible = true;
    const pane = new WebPaneController(core.invoke, "p1", "https://e.org/", () => ({ x: 1, y: 2, width, height: 50 }), () => visible, () => {});
    void pane.sync();
    await tick();
    expect(core.calls.map((c) => c.name)).toEqual(["web_pane_create"]);
    expect(core.calls[0].args).toEqual({ id: "p1", url: "https://e.org/", bounds: { x: 1, y: 2, width: 100, height: 50 } });
    core.calls[0].resolve(null);
    await tick();
    expect(core.calls.map((c) => c.name)).toEqual(["web_pane_create", "web_pane_sync"]);
    // Three changes while the first sync is out become one more call with the last state.
    width = 200;
    void pane.sync();
    width = 300;
    visible = false;
    void pane.sync();
    void pane.sync();
    await tick();
    expect(core.calls).toHaveLength(2);
    core.calls[1].resolve(null);
    await tick();
    expect(core.calls).toHaveLength(3);
    expect(core.calls[2].args).toEqual({ id: "p1", bounds: { x: 1, y: 2, width: 300, height: 50 }, visible: false });
    core.calls[2].reject({ code: "error.fallback" }); // a failed sync does not stop later ones
    await tick();
    void pane.sync();
    await tick();
    expect(core.calls).toHaveLength(4);
  });

  it("closes a pane that goes away during its creation once the creation finished", async () => {
    const core = slowCore();
    const pane = new WebPaneController(core.invoke, "p2", "https://e.org/", () => ({ x: 0, y: 0, width: 1, height: 1 }), () => true, () => {});
    const disposed = pane.dispose();
    void pane.sync();
    await tick();
    expect(core.calls.map((c) => c.name)).toEqual(["web_pane_create"]);
    core.calls[0].resolve(null);
    await tick();
    expect(core.calls.map((c) => c.name)).toEqual(["web_pane_create", "web_pane_close"]);
    core.calls[1].resolve(null);
    await disposed;
  });

  it("reports a failed creation and then neither syncs nor closes", async () => {
    const core = slowCore();
    const errors: unknown[] = [];
    const pane = new WebPaneController(core.invoke, "p3", "https://e.org/", () => ({ x: 0, y: 0, width: 1, height: 1 }), () => true, (e) => errors.push(e));
    core.calls[0].reject({ code: "error.fallback", detail: "web panes need a window" });
    await pane.sync();
    await pane.dispose();
    expect(errors).toEqual([{ code: "error.fallback", detail: "web panes need a window" }]);
    expect(core.calls).toHaveLength(1);
  });
});
