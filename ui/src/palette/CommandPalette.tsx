import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { useServices } from "../services/ServicesContext";
import { useViewStore } from "../stores/viewStore";
import { paletteMatches, type PaletteItem } from "./paletteItem";
import { PALETTE_PROVIDERS, quickConnectItem, type PaletteProvider } from "./paletteItems";
import "./palette.css";

// The items for a search: the quick connection first when the search is a target, then every
// provider's matching items in provider order.
export function paletteList(items: PaletteItem[], quick: PaletteItem | null, search: string): PaletteItem[] {
  return [...(quick ? [quick] : []), ...items.filter((item) => paletteMatches(item, search))];
}

export function CommandPalette({ providers = PALETTE_PROVIDERS }: { providers?: PaletteProvider[] }) {
  const open = useViewStore((s) => s.paletteOpen);
  return open ? <PaletteBody providers={providers} /> : null;
}

function PaletteBody({ providers }: { providers: PaletteProvider[] }) {
  const { t } = useTranslation();
  const services = useServices();
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);
  // Items are taken once per opening: the palette closes before anything it runs changes them.
  const items = useMemo(() => providers.flatMap((provide) => provide(services)), [providers, services]);
  const shown = useMemo(() => paletteList(items, quickConnectItem(services, search), search), [items, services, search]);
  const close = () => useViewStore.getState().setPaletteOpen(false);
  const runItem = (item: PaletteItem | undefined) => {
    if (!item) return;
    close();
    Promise.resolve()
      .then(() => item.run())
      .catch((error) => console.error("palette:", item.id, error));
  };

  useEffect(() => {
    listRef.current?.querySelector("[aria-selected=true]")?.scrollIntoView?.({ block: "nearest" });
  }, [selected, shown]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const last = shown.length - 1;
    const moves: Record<string, () => number> = {
      ArrowDown: () => Math.min(selected + 1, last),
      ArrowUp: () => Math.max(selected - 1, 0),
      Home: () => 0,
      End: () => Math.max(last, 0),
    };
    if (e.key === "Escape") close();
    else if (e.key === "Enter") runItem(shown[selected]);
    else if (moves[e.key]) setSelected(moves[e.key]());
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  return (
    <div className="command-palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="command-palette" role="dialog" aria-label={t("palette.title")}>
        <input
          autoFocus
          data-captures-shortcuts
          className="command-palette-input"
          placeholder={t("palette.placeholder")}
          value={search}
          aria-controls="command-palette-list"
          onChange={(e) => {
            setSearch(e.currentTarget.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        <ul id="command-palette-list" className="command-palette-list" role="listbox" ref={listRef}>
          {shown.length === 0 && <li className="command-palette-empty">{t("palette.empty")}</li>}
          {shown.map((item, index) => (
            <li
              key={item.id}
              role="option"
              aria-selected={index === selected}
              data-item-id={item.id}
              className={`command-palette-item${index === selected ? " selected" : ""}`}
              onMouseMove={() => index !== selected && setSelected(index)}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => runItem(item)}
            >
              <span className="palette-icon" aria-hidden>
                {item.icon}
              </span>
              <span className="palette-text">
                <span className="palette-title">{item.title}</span>
                {item.secondary && <small>{item.secondary}</small>}
              </span>
              <span className="palette-group">{item.group}</span>
              {item.hint && <kbd>{item.hint}</kbd>}
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
