import { t } from "../i18n";
import type { Core } from "../bridge";
import { toast } from "../stores/toastStore";
import { useViewStore } from "../stores/viewStore";
import { useModalStore } from "../stores/modalStore";
import { useHostStore } from "../stores/hostStore";
import { getSettings } from "../stores/settingsStore";
import { panesOf, useWorkspaceStore } from "../stores/workspaceStore";
import { usePaneNotices } from "../workspace/pageBadges";
import type { CommandState } from "./commandMarks";
import { usePaneSignals } from "./paneSignals";

// A pane is seen when its tab is the active tab of the active space, the terminals are the
// shown view, no dialog covers them and the window is in front.
export function paneVisible(paneId: string): boolean {
  const ws = useWorkspaceStore.getState();
  const tab = ws.tabs.find((x) => x.id === ws.activeTabId);
  if (!tab || (ws.activeSpaceId && tab.spaceId !== ws.activeSpaceId)) return false;
  if (!panesOf(tab.root).includes(paneId)) return false;
  if (useViewStore.getState().view !== "terminals" || useModalStore.getState().modals.length > 0) return false;
  return document.visibilityState === "visible" && document.hasFocus();
}

export function paneTitle(paneId: string): string {
  const ws = useWorkspaceStore.getState();
  const pane = ws.panes[paneId];
  if (pane?.title) return pane.title;
  return ws.tabs.find((x) => panesOf(x.root).includes(paneId))?.title ?? "";
}

function noticeBody(paneId: string, code: number | null): string {
  const pane = useWorkspaceStore.getState().panes[paneId];
  const title = paneTitle(paneId);
  let body: string;
  if (pane?.kind === "ssh") {
    const host = useHostStore.getState().hosts.find((h) => h.id === pane.hostId);
    body = t("terminalView.notice.bodyHost", { title, host: host?.name || host?.host || pane.hostName || "" });
  } else {
    body = t("terminalView.notice.body", { title });
  }
  return code === null ? body : `${body} · ${t("terminalView.notice.exitCode", { code })}`;
}

// The desktop notification goes through the notification plugin's command.
export type NoticeCore = Pick<Core, "invoke">;

// A desktop notification, only while the page is hidden.
export function systemNotification(core: NoticeCore, title: string, body: string): void {
  if (document.visibilityState !== "hidden") return;
  core.invoke("plugin:notification|notify", { options: { title, body } }).catch((error) => console.warn("terminal notification:", error));
}

function raise(core: NoticeCore, paneId: string, kind: "success" | "error" | "info", title: string, body: string): void {
  const settings = getSettings().idleNotification;
  usePaneSignals.getState().set(paneId, { marked: true });
  usePaneNotices.getState().mark(paneId, "idle");
  showToast(kind, title, body);
  if (settings.systemNotification) systemNotification(core, title, body);
}

const showToast = (kind: "success" | "error" | "info", title: string, body: string) => {
  if (kind === "success") toast.success(title, body);
  else if (kind === "error") toast.error(title, body);
  else toast.info(title, body);
};

// A command of an integrated terminal ended in a hidden pane.
export function commandNotice(core: NoticeCore, paneId: string, state: CommandState, code: number | null, durationMs: number): boolean {
  const settings = getSettings().idleNotification;
  if (!settings.enabled || paneVisible(paneId) || durationMs < settings.minActiveMs) return false;
  const kind = state === "success" ? "success" : state === "failure" ? "error" : "info";
  raise(core, paneId, kind, t(`terminalView.notice.${state === "running" ? "unknown" : state}`), noticeBody(paneId, code));
  return true;
}

// A long burst of output ended in a terminal without shell integration.
export function idleNotice(core: NoticeCore, paneId: string): boolean {
  const settings = getSettings().idleNotification;
  if (!settings.enabled || paneVisible(paneId)) return false;
  raise(core, paneId, "info", t("terminalView.notice.idle"), noticeBody(paneId, null));
  return true;
}
