// The font list (ordered, dragged, added from the system's fonts), the CJK face and a preview.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { DEFAULT_FONT_FAMILY } from "../../config/defaults";
import { isGeneric, terminalFontStack } from "../../fonts/fontStacks";
import { useServices } from "../../services/ServicesContext";
import { useSettingsStore } from "../../stores/settingsStore";
import { Section } from "../form/FormKit";
import { moveFont, readFontList, writeFontList } from "./fontListEdit";

const DRAG_TYPE = "application/x-ombrel-font";
const GENERIC_FAMILIES = ["monospace", "serif", "sans-serif", "system-ui"];

interface Family {
  name: string;
  monospaced?: boolean;
}

// The names not in the list yet, by group; generic names compared without case.
export function addableFonts(list: string[], families: Family[]) {
  const taken = new Set(list);
  const takenGeneric = new Set(list.filter(isGeneric).map((n) => n.toLowerCase()));
  const free = families.filter((f) => !taken.has(f.name));
  return {
    mono: free.filter((f) => f.monospaced).map((f) => f.name),
    other: free.filter((f) => !f.monospaced).map((f) => f.name),
    generic: GENERIC_FAMILIES.filter((g) => !takenGeneric.has(g)),
  };
}

export function FontSection() {
  const { t } = useTranslation();
  const { core } = useServices();
  const s = useSettingsStore((state) => state.settings);
  const set = useSettingsStore((state) => state.set);
  const [families, setFamilies] = useState<Family[]>([]);
  useEffect(() => {
    core.invoke<{ families?: Family[] }>("font_list_families").then(
      (reply) => setFamilies(Array.isArray(reply?.families) ? reply.families : []),
      () => setFamilies([]),
    );
  }, [core]);
  const list = readFontList(s.fontFamily);
  const store = (names: string[]) => set("fontFamily", writeFontList(names));
  const addable = addableFonts(list, families);
  const monoFirst = [...families.filter((f) => f.monospaced), ...families.filter((f) => !f.monospaced)];

  return (
    <Section title={t("tp.fonts")} className="font-section">
      <h4>{t("tp.fontFamily")}</h4>
      <ul className="settings-list font-list">
        {list.map((name, index) => (
          <li
            key={`${name}-${index}`}
            draggable
            data-font={name}
            onDragStart={(e) => e.dataTransfer.setData(DRAG_TYPE, String(index))}
            onDragOver={(e) => e.dataTransfer.types.includes(DRAG_TYPE) && e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              const from = Number(e.dataTransfer.getData(DRAG_TYPE));
              if (Number.isInteger(from)) store(moveFont(list, from, index));
            }}
          >
            <span className="drag-handle" aria-hidden>
              ⋮⋮
            </span>
            <span className="settings-item-text">
              {name}
              {index === 0 && <small>{t("tp.preferred")}</small>}
            </span>
            <button type="button" data-action="remove-font" onClick={() => store(list.filter((_, i) => i !== index))}>
              ✕
            </button>
          </li>
        ))}
      </ul>
      <div className="settings-row">
        <select
          name="addFont"
          value=""
          onChange={(e) => {
            const name = e.currentTarget.value;
            if (name) store([...list, name]);
          }}
        >
          <option value="">{t("tp.addFont")}</option>
          {(
            [
              ["mono", addable.mono],
              ["other", addable.other],
              ["generic", addable.generic],
            ] as const
          ).map(([group, names]) => (
            <optgroup key={group} label={t(`tp.fontGroups.${group}`)}>
              {names.map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
        <button type="button" data-action="default-fonts" onClick={() => set("fontFamily", DEFAULT_FONT_FAMILY)}>
          {t("tp.defaultFonts")}
        </button>
      </div>
      <label className="settings-row">
        <span>{t("tp.cjk")}</span>
        <select name="cjkFontFamily" value={s.cjkFontFamily} onChange={(e) => set("cjkFontFamily", e.currentTarget.value)}>
          <option value="Sarasa Term SC">{t("tp.cjkSarasa")}</option>
          <option value="Ombrel UI CJK">{t("tp.cjkNoto")}</option>
          <option value="">{t("tp.cjkFollow")}</option>
          {monoFirst
            .filter((f) => f.name !== "Sarasa Term SC" && f.name !== "Ombrel UI CJK")
            .map((f) => (
              <option key={f.name} value={f.name}>
                {f.name}
              </option>
            ))}
        </select>
      </label>
      <pre className="font-preview" style={{ fontFamily: terminalFontStack(s.fontFamily, s.cjkFontFamily), fontSize: s.fontSize, lineHeight: s.lineHeight }}>
        {"The quick brown fox 0123456789 -> != ==\n中文字体预览：终端输出录制 ✓\n{ [ ( ) ] } | \\ / ~ `"}
      </pre>
    </Section>
  );
}
