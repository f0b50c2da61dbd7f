// The rail of spaces down the window's side.
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { useServices } from "../../services/ServicesContext";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { spaceStatus } from "../../workspace/model";
import { railFocus } from "../../workspace/railKeys";
import { spaceMenu } from "./menus";
import { openMenuAt } from "./PopupMenu";
import { TAB_TYPE } from "./paneDrag";

export function SpaceRail() {
  const { t } = useTranslation();
  const services = useServices();
  const spaces = useWorkspaceStore((s) => s.spaces);
  // The rail's status dots follow every pane status change.
  const workspace = useWorkspaceStore();
  const activeSpaceId = useWorkspaceStore((s) => s.activeSpaceId);
  const ws = useWorkspaceStore.getState;
  const [editing, setEditing] = useState<string | null>(null);
  return (
    <nav
      className="space-rail"
      aria-label="spaces"
      onKeyDown={(e) => {
        const entries = [...e.currentTarget.querySelectorAll<HTMLElement>(".space")];
        const index = entries.indexOf(e.target as HTMLElement);
        const next = index < 0 ? null : railFocus(index, e.key, entries.length);
        if (next === null) return;
        e.preventDefault();
        entries[next].focus();
      }}
    >
      {spaces.map((space) =>
        editing === space.id ? (
          <input
            key={space.id}
            className="space-rename"
            aria-label={t("workspace.spaceLabel")}
            defaultValue={space.name}
            autoFocus
            onFocus={(e) => e.currentTarget.select()}
            data-captures-shortcuts
            onBlur={(e) => {
              ws().renameSpace(space.id, e.currentTarget.value);
              setEditing(null);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") ws().renameSpace(space.id, e.currentTarget.value);
              if (e.key === "Enter" || e.key === "Escape") setEditing(null);
            }}
          />
        ) : (
          <button
            type="button"
            key={space.id}
            className={`space${space.id === activeSpaceId ? " active" : ""}`}
            data-space-id={space.id}
            title={t("workspace.renameSpace")}
            onClick={() => ws().setActiveSpace(space.id)}
            onDoubleClick={() => setEditing(space.id)}
            onContextMenu={(e) => {
              e.preventDefault();
              openMenuAt(e, spaceMenu(services.workspace, space.id), space.name);
            }}
            onDragOver={(e) => e.dataTransfer.types.includes(TAB_TYPE) && e.preventDefault()}
            onDrop={(e) => {
              const tabId = e.dataTransfer.getData(TAB_TYPE);
              if (tabId) ws().moveTabToSpace(tabId, space.id);
            }}
          >
            <span className={`space-dot status-${spaceStatus(workspace, space.id)}`} aria-hidden />
            {space.name}
          </button>
        ),
      )}
      <button type="button" className="space-new" aria-label={t("workspace.newSpace")} title={t("workspace.newSpace")} onClick={() => ws().newSpace()}>
        +
      </button>
    </nav>
  );
}
