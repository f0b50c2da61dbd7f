// The confirmations before closing: a risk of "none" closes at once.
import { t } from "../../i18n";
import { useModalStore } from "../../stores/modalStore";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { paneCloseRisk, spaceCloseRisk, tabCloseRisk, type CloseRisk } from "../../workspace/closeRisk";
import type { WorkspaceOps } from "../../workspace/tabs";

async function confirmed(risk: CloseRisk, title: string, running: string, unknown: string): Promise<boolean> {
  if (risk === "none") return true;
  const answer = await useModalStore.getState().open({
    title,
    body: risk === "running" ? running : unknown,
    buttons: [
      { label: t("ws.close.cancel"), value: "cancel" },
      { label: t("ws.close.confirm"), value: "close", danger: true },
    ],
  });
  return answer === "close";
}

export async function confirmCloseTab(ops: WorkspaceOps, tabId: string): Promise<void> {
  const ws = useWorkspaceStore.getState();
  const tab = ws.tabs.find((x) => x.id === tabId);
  if (!tab) return;
  const title = tab.title;
  if (await confirmed(tabCloseRisk(ws, tabId), t("ws.close.tabTitle"), t("ws.close.tabRunning", { title }), t("ws.close.tabUnknown", { title })))
    await ops.closeTab(tabId);
}

export async function confirmClosePane(ops: WorkspaceOps, tabId: string, paneId: string): Promise<void> {
  const risk = paneCloseRisk(useWorkspaceStore.getState(), paneId);
  if (await confirmed(risk, t("ws.close.paneTitle"), t("ws.close.paneRunning"), t("ws.close.paneUnknown"))) await ops.closePane(tabId, paneId);
}

export async function confirmCloseSpace(ops: WorkspaceOps, spaceId: string): Promise<void> {
  const ws = useWorkspaceStore.getState();
  const space = ws.spaces.find((s) => s.id === spaceId);
  if (!space) return;
  const { risk, count } = spaceCloseRisk(ws, spaceId);
  const values = { name: space.name, count };
  if (await confirmed(risk, t("ws.close.spaceTitle"), t("ws.close.spaceRunning", values), t("ws.close.spaceUnknown", values))) await ops.closeSpace(spaceId);
}
