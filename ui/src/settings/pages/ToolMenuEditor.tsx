// The appearance page's editor of the tool menu: the full views in their order, each pinned to
// the title bar or kept in the menu, reordered by dragging.
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { BUILTIN_TOOL_IDS } from "../../config/defaults";
import { moveEntry } from "../../lib/moveEntry";
import { useSettingsStore } from "../../stores/settingsStore";
import { toast } from "../../stores/toastStore";

const DRAG_TYPE = "application/x-ombrel-tool";

export function ToolMenuEditor() {
  const { t, i18n } = useTranslation();
  const sidebar = useSettingsStore((s) => s.settings.sidebar);
  const [over, setOver] = useState<number | null>(null);
  const store = (next: typeof sidebar) => useSettingsStore.getState().set("sidebar", next);
  const label = (id: string) => (i18n.exists(`views.${id}`) ? t(`views.${id}`) : id);

  return (
    <div className="tool-menu-editor">
      <small className="settings-empty">{t("form.appearance.toolMenuHint")}</small>
      <ul className="settings-list">
        {sidebar.order.map((id, index) => (
          <li
            key={id}
            data-tool-id={id}
            draggable
            className={over === index ? "drop-target" : undefined}
            onDragStart={(e) => e.dataTransfer.setData(DRAG_TYPE, String(index))}
            onDragOver={(e) => {
              if (!e.dataTransfer.types.includes(DRAG_TYPE)) return;
              e.preventDefault();
              setOver(index);
            }}
            onDragLeave={() => setOver(null)}
            onDrop={(e) => {
              e.preventDefault();
              setOver(null);
              const from = Number(e.dataTransfer.getData(DRAG_TYPE));
              if (Number.isInteger(from)) store({ ...sidebar, order: moveEntry(sidebar.order, from, index) });
            }}
          >
            <span className="drag-handle" aria-hidden>
              ⋮⋮
            </span>
            <span className="settings-item-text">{label(id)}</span>
            <label className="settings-row">
              <input
                type="checkbox"
                name={`pin-${id}`}
                checked={sidebar.pinned[id] === true}
                onChange={(e) => {
                  const pinned = { ...sidebar.pinned };
                  if (e.currentTarget.checked) pinned[id] = true;
                  else delete pinned[id];
                  store({ ...sidebar, pinned });
                }}
              />
              <span>{t("form.appearance.pinned")}</span>
            </label>
          </li>
        ))}
      </ul>
      <div className="settings-row">
        <button
          type="button"
          data-action="restore-tool-menu"
          onClick={() => {
            store({ order: [...BUILTIN_TOOL_IDS], pinned: {} });
            toast.success(t("form.appearance.restored"), t("form.appearance.restoredBody"));
          }}
        >
          {t("form.appearance.restore")}
        </button>
      </div>
    </div>
  );
}
