import { SerializeAddon } from "@xterm/addon-serialize";
import { describe, expect, it } from "vitest";

import { useSettingsStore } from "../stores/settingsStore";
import type { Pane } from "../stores/workspaceStore";
import { headless, written } from "./headlessTerm.testSupport";
import { restoreHistory, takeSnapshot } from "./history";
import { bufferText } from "./testHook";

describe("terminal history refill", () => {
  it("shows the refill again when a view is made again for the same backend", async () => {
    useSettingsStore.getState().set("restoreTerminalHistoryOnReconnect", true);
    const pane = { id: "refill-pane", kind: "local", status: "online" } as Pane;
    const snapshotOf = async (text: string, backendId: string) => {
      const term = headless();
      const serializer = new SerializeAddon();
      term.loadAddon(serializer as never);
      await written(term, text);
      takeSnapshot(pane, term, serializer as never, backendId);
    };
    const viewFor = async (backendId: string) => {
      const term = headless();
      await restoreHistory(term, pane, backendId, () => {});
      return bufferText(term);
    };

    await snapshotOf("before-reconnect\r\n", "A");
    expect(await viewFor("B")).toContain("before-reconnect");
    // The first view of B took its own snapshot when it went away (the refill and B's output).
    await snapshotOf("b-output\r\n", "B");
    const again = await viewFor("B");
    expect(again).toContain("before-reconnect");
    expect(again).not.toContain("b-output"); // B's own output comes from its backlog
  });
});
