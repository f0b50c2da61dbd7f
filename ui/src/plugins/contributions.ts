// The six contribution registries. The lists live in a store so that the views, the palette,
// the tool menu and the tray follow them; the rules for admitting an item live here.
import { create } from "zustand";

export const CONTRIBUTION_KINDS = ["views", "commands", "settingsSections", "shortcuts", "themes", "trayItems"] as const;
export type ContributionKind = (typeof CONTRIBUTION_KINDS)[number];

// A plugin mounts its view or section into the element it is given and may return how to
// unmount it again.
export type Mount = (container: HTMLElement) => void | (() => void);

export interface ContributionBase {
  id: string;
  pluginId: string;
}
export interface ViewItem extends ContributionBase {
  title: string;
  icon?: string;
  mount: Mount;
}
export interface CommandItem extends ContributionBase {
  title: string;
  icon?: string;
  run(): unknown;
}
export interface SettingsSectionItem extends ContributionBase {
  title: string;
  mount: Mount;
}
export interface ShortcutItem extends ContributionBase {
  combo: string;
  run(): unknown;
}
export interface ThemeItem extends ContributionBase {
  name?: string;
  vars: Record<string, string>;
}
export interface TrayItem extends ContributionBase {
  label: string;
  run(): unknown;
}

export interface ContributionLists {
  views: ViewItem[];
  commands: CommandItem[];
  settingsSections: SettingsSectionItem[];
  shortcuts: ShortcutItem[];
  themes: ThemeItem[];
  trayItems: TrayItem[];
}

const emptyLists = (): ContributionLists => ({ views: [], commands: [], settingsSections: [], shortcuts: [], themes: [], trayItems: [] });

export const useContributionStore = create<ContributionLists>(() => emptyLists());

export interface Admission {
  isRegistered(pluginId: string): boolean;
  isBuiltin(pluginId: string): boolean;
}

// Adds the item, or throws the refusal; the result removes exactly this item again.
export function addContribution<K extends ContributionKind>(kind: K, item: ContributionLists[K][number], admission: Admission): () => void {
  const { pluginId, id } = item;
  if (!admission.isRegistered(pluginId)) throw new Error(`未登记的插件尝试注册贡献点: ${pluginId}`);
  const prefix = `${pluginId}.`;
  if (!admission.isBuiltin(pluginId) && !id.startsWith(prefix)) throw new Error(`外部插件贡献点 id 必须以 "${prefix}" 为前缀，拒绝注册: ${id}`);
  const lists = useContributionStore.getState();
  if ((lists[kind] as ContributionBase[]).some((x) => x.id === id)) throw new Error(`贡献点 id 冲突（${kind}），拒绝注册: ${id}`);
  useContributionStore.setState({ [kind]: [...lists[kind], item] } as Partial<ContributionLists>);
  return () => {
    const now = useContributionStore.getState()[kind] as ContributionBase[];
    if (now.includes(item)) useContributionStore.setState({ [kind]: now.filter((x) => x !== item) } as Partial<ContributionLists>);
  };
}

export const prefixedId = (pluginId: string, id: string) => (id.startsWith(`${pluginId}.`) ? id : `${pluginId}.${id}`);

// Only declarations that cannot leave the rule they are put into survive.
export function safeThemeVars(vars: Record<string, unknown>): Array<[string, string]> {
  const out: Array<[string, string]> = [];
  for (const [rawName, rawValue] of Object.entries(vars ?? {})) {
    if (typeof rawValue !== "string") continue;
    const name = rawName.trim();
    const value = rawValue.trim();
    if (!name.startsWith("--") || /[;{}]/.test(name)) continue;
    if (/[{}]/.test(value) || value.toLowerCase().includes("</style")) continue;
    out.push([name, value]);
  }
  return out;
}

export function themeRule(themeId: string, vars: Record<string, unknown>): string {
  const declarations = safeThemeVars(vars).map(([name, value]) => `${name}: ${value};`);
  return `:root[data-theme=${JSON.stringify(themeId)}] { ${declarations.join(" ")} }`;
}

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

// "mod", "cmd" and "ctrl" all mean the platform's command key, Cmd or Ctrl; shift and alt
// must match exactly.
export function comboMatches(combo: string, event: KeyLike): boolean {
  const parts = combo.split("+").map((p) => p.trim().toLowerCase());
  const key = parts.pop();
  if (!key || event.key.toLowerCase() !== key) return false;
  const wantsCommand = parts.some((p) => p === "mod" || p === "cmd" || p === "ctrl");
  if (wantsCommand !== (event.metaKey || event.ctrlKey)) return false;
  return parts.includes("shift") === event.shiftKey && parts.includes("alt") === event.altKey;
}
