// A pane's header: its title and buttons, the buttons moving into the actions menu as it narrows.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { useServices } from "../../services/ServicesContext";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { useBroadcastStore } from "../../terminal/broadcast";
import { useTerminalSessions } from "../../terminal/session/sessionStore";
import { headerLayout, type HeaderButton } from "../../workspace/headerSteps";
import { toggleTabBroadcast } from "../../workspace/paneBroadcast";
import { confirmClosePane } from "./closeDialogs";
import { splitMenu } from "./menus";
import { openMenuAt, type MenuItem } from "./PopupMenu";
import { endPaneDrag, startPaneDrag } from "./paneDrag";

// The header's width decides which buttons stay and which move into the actions menu.
function useWidth<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  const [width, setWidth] = useState(Infinity);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setWidth(el.getBoundingClientRect().width || Infinity));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return { ref, width };
}

export function PaneHeader({ tabId, paneId }: { tabId: string; paneId: string }) {
  const { t } = useTranslation();
  const services = useServices();
  const pane = useWorkspaceStore((s) => s.panes[paneId]);
  const { ref, width } = useWidth<HTMLDivElement>();
  const preview = pane?.kind === "preview";
  const web = preview && typeof pane?.preview?.webUrl === "string";
  const { inMenu, hidden } = headerLayout(preview, width);
  const shown = (b: HeaderButton) => !inMenu.has(b) && !hidden.has(b);
  const broadcasting = useBroadcastStore((s) => s.groups.some((g) => g.on && g.paneIds.length > 1 && g.paneIds.includes(paneId)));
  const session = useTerminalSessions((s) => s.sessions[paneId]);
  const broadcastLabel = t(broadcasting ? "ws.header.broadcastOff" : "ws.header.broadcastOn");
  const recording = !!pane?.recorderId;
  const recorderTitle = recording ? t("recording.stopTitle", { path: pane?.recorderPath ?? "" }) : t("recording.startTitle");
  // Failures reach the user through the recorder's own notices.
  const toggleRecorder = () => void services.recorder.toggle(paneId, pane?.backendId, pane?.kind ?? "local").catch(() => {});
  const menuItems: MenuItem[] = [];
  if (!preview && inMenu.has("recorder")) menuItems.push({ label: recorderTitle, className: "actions-recorder", onSelect: toggleRecorder });
  if (!preview && inMenu.has("broadcast")) menuItems.push({ label: broadcastLabel, className: "actions-broadcast", onSelect: () => toggleTabBroadcast(tabId) });
  if (session && inMenu.has("commandNav")) {
    menuItems.push(
      { label: t("ws.header.previousCommand"), className: "actions-command-up", onSelect: () => session.navigateCommands("up") },
      { label: t("ws.header.nextCommand"), className: "actions-command-down", onSelect: () => session.navigateCommands("down") },
    );
  }
  if (!preview && inMenu.has("split")) menuItems.push({ label: t("ws.splitMenu"), className: "actions-split", onSelect: () => splitMenu(tabId, paneId) });
  if (inMenu.has("close")) menuItems.push({ label: t("workspace.closePane"), className: "actions-close", onSelect: () => void confirmClosePane(services.workspace, tabId, paneId) });
  return (
    <div
      ref={ref}
      className="pane-header"
      draggable
      onDragStart={(e) => startPaneDrag(e, paneId, tabId)}
      onDragEnd={endPaneDrag}
    >
      <span className="pane-title">{pane?.title ?? ""}</span>
      {!preview && pane?.status && (
        <span className={`pane-status status-${pane.status}`} data-status={pane.status}>
          {t(`ws.status.${pane.status}`)}
        </span>
      )}
      {session && shown("commandNav") && (
        <>
          <button type="button" className="pane-command-up" title={t("ws.header.previousCommand")} aria-label={t("ws.header.previousCommand")} onClick={() => session.navigateCommands("up")}>
            ⇡
          </button>
          <button type="button" className="pane-command-down" title={t("ws.header.nextCommand")} aria-label={t("ws.header.nextCommand")} onClick={() => session.navigateCommands("down")}>
            ⇣
          </button>
        </>
      )}
      {!preview && shown("broadcast") && (
        <button
          type="button"
          className={`pane-broadcast${broadcasting ? " active" : ""}`}
          aria-pressed={broadcasting}
          title={broadcastLabel}
          aria-label={broadcastLabel}
          onClick={() => toggleTabBroadcast(tabId)}
        >
          ⇶
        </button>
      )}
      {!preview && shown("recorder") && (
        <button type="button" className={`pane-recorder${recording ? " active" : ""}`} aria-pressed={recording} title={recorderTitle} aria-label={recorderTitle} onClick={toggleRecorder}>
          ●
        </button>
      )}
      {web && shown("openExternal") && (
        <button type="button" className="pane-open-external" title={t("ws.web.openExternal")} aria-label={t("ws.web.openExternal")} onClick={() => services.core.call("web_pane_open_external", { id: paneId }).catch(() => {})}>
          ↗
        </button>
      )}
      {!preview && shown("split") && (
        <button type="button" className="pane-split" title={t("ws.splitMenu")} aria-label={t("ws.splitMenu")} onClick={(e) => openMenuAt(e.currentTarget, splitMenu(tabId, paneId), t("ws.splitMenu"))}>
          ◫
        </button>
      )}
      {shown("close") && (
        <button type="button" className="pane-close" title={t("workspace.closePane")} aria-label={t("workspace.closePane")} onClick={() => void confirmClosePane(services.workspace, tabId, paneId)}>
          ✕
        </button>
      )}
      {menuItems.length > 0 && (
        <button
          type="button"
          className={`pane-actions${pane?.recorderId || broadcasting ? " marked" : ""}`}
          title={t("ws.actions")}
          aria-label={t("ws.actions")}
          onClick={(e) => openMenuAt(e.currentTarget, menuItems, t("ws.actions"))}
        >
          ⋯
        </button>
      )}
    </div>
  );
}
