import { beforeEach, describe, expect, it } from "vitest";

import "../../i18n";
import { builtinLocalProfile } from "../../config/defaults";
import { savedHost } from "../../connections/testHosts";
import { useDialogRequestStore } from "../../stores/dialogRequestStore";
import { useHostStore } from "../../stores/hostStore";
import { emptyWorkspace, useWorkspaceStore } from "../../stores/workspaceStore";
import { openHostTab, type WorkspaceOps } from "../../workspace/tabs";
import { pageMenu } from "./menus";

describe("the page menu", () => {
  beforeEach(() => {
    useWorkspaceStore.getState().adopt(emptyWorkspace());
    useHostStore.getState().replace([savedHost("web", { name: "Web" }), savedHost("db")], [{ ...builtinLocalProfile(), id: "local-a", name: "Dev" }]);
  });

  it("opens the session config of each saved host and local profile among its panes, each once", () => {
    const { tabId, paneId } = openHostTab(savedHost("web", { name: "Web" }));
    const ws = useWorkspaceStore.getState();
    const second = ws.splitPane(tabId, paneId, "row");
    ws.splitPane(tabId, second, "row", { kind: "local", localProfileId: "local-a" });
    ws.splitPane(tabId, second, "column", { kind: "ssh", hostId: "quick-1", hostName: "quick" });
    const items = pageMenu({} as WorkspaceOps, tabId);
    expect(items.map((i) => i.label).slice(0, 3)).toEqual(["会话配置：Web", "会话配置：Dev", "关闭页面"]);

    items[0].onSelect();
    expect(useDialogRequestStore.getState().take()).toEqual({ kind: "host-editor", hostId: "web" });
    items[1].onSelect();
    expect(useDialogRequestStore.getState().take()).toEqual({ kind: "local-editor", profileId: "local-a" });
  });
});
