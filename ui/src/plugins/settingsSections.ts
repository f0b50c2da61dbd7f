// Plugin settings sections become pages of the settings view, right after "plugins".
import type { SettingsPage } from "../settings/pages";
import type { SettingsSectionItem } from "./contributions";
import { componentOf } from "./PluginMount";

export function withPluginSections(pages: SettingsPage[], sections: readonly SettingsSectionItem[]): SettingsPage[] {
  if (sections.length === 0) return pages;
  const extra = sections.map((s): SettingsPage => ({ id: `plugin:${s.id}`, label: s.title, load: async () => ({ default: componentOf(s) }) }));
  const at = pages.findIndex((p) => p.id === "plugins");
  return at < 0 ? [...pages, ...extra] : [...pages.slice(0, at + 1), ...extra, ...pages.slice(at + 1)];
}
