import { useTranslation } from "react-i18next";

import type { HostProfile } from "../config/defaults";
import { openMenuAt, type MenuItem } from "../components/workspace/PopupMenu";
import { railFocus } from "../workspace/railKeys";
import { filterChoices, type HostFilter } from "./hostFilter";

const SEGMENTS = ["all", "favorites", "recent", "custom"] as const;

export function FilterStrip({ filter, hosts, onChange }: { filter: HostFilter; hosts: HostProfile[]; onChange(filter: HostFilter): void }) {
  const { t, i18n } = useTranslation();
  const custom = filter.kind === "tag" || filter.kind === "group";
  const active = custom ? "custom" : filter.kind;
  const customMenu = (): MenuItem[] => {
    const { tags, groups } = filterChoices(hosts, i18n.language);
    if (tags.length === 0 && groups.length === 0) return [{ label: t("center.filter.none"), disabled: true, onSelect: () => {} }];
    const section = (kind: "tag" | "group", values: string[]): MenuItem[] =>
      values.map((value) => ({
        label: `${t(kind === "tag" ? "center.filter.tags" : "center.filter.groups")} · ${value}`,
        marker: filter.kind === kind && filter.value === value ? "✓" : undefined,
        data: { [`filter-${kind}`]: value },
        onSelect: () => onChange({ kind, value }),
      }));
    const clear: MenuItem[] = custom ? [{ label: t("center.filter.clear"), className: "filter-clear", onSelect: () => onChange({ kind: "all" }) }] : [];
    return [...section("tag", tags), ...section("group", groups), ...clear];
  };
  return (
    <div
      className="filter-strip"
      role="tablist"
      onKeyDown={(e) => {
        const buttons = [...e.currentTarget.querySelectorAll<HTMLElement>("[role=tab]")];
        const next = railFocus(buttons.indexOf(e.target as HTMLElement), e.key, buttons.length);
        if (next === null || buttons.indexOf(e.target as HTMLElement) < 0) return;
        e.preventDefault();
        buttons[next].focus();
      }}
    >
      {SEGMENTS.map((segment) => (
        <button
          key={segment}
          type="button"
          role="tab"
          aria-selected={active === segment}
          tabIndex={active === segment ? 0 : -1}
          className={`filter-segment${active === segment ? " active" : ""}`}
          data-filter={segment}
          onClick={(e) => (segment === "custom" ? openMenuAt(e.currentTarget, customMenu(), t("center.filter.custom")) : onChange({ kind: segment }))}
        >
          {segment === "custom" && custom ? `${t("center.filter.custom")} · ${filter.value}` : t(`center.filter.${segment}`)}
        </button>
      ))}
    </div>
  );
}
