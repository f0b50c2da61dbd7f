import type { ComponentType } from "react";

// The settings pages in the order the view lists them; plugin sections go after "plugins".
export const SETTINGS_PAGE_ORDER = [
  "appearance",
  "terminal",
  "files",
  "recording",
  "shortcuts",
  "network",
  "keys",
  "workspace",
  "processServices",
  "monitoring",
  "plugins",
  "update",
  "about",
] as const;

export const DEFAULT_SETTINGS_PAGE = "appearance";

export type PageModule = { default: ComponentType };
export type PageLoader = () => Promise<PageModule>;

export interface SettingsPage {
  id: string;
  label: string;
  load: PageLoader;
}

// A requested page that is not listed falls back to the default one, else to the first page.
export function pageToShow(requested: string | null, pages: readonly SettingsPage[]): string | null {
  const listed = (id: string | null) => id !== null && pages.some((p) => p.id === id);
  if (listed(requested)) return requested;
  if (listed(DEFAULT_SETTINGS_PAGE)) return DEFAULT_SETTINGS_PAGE;
  return pages[0]?.id ?? null;
}

// A page's module is asked for once; a failed load is forgotten so that the next show tries
// again.
export class PageModules {
  private loading = new Map<string, Promise<PageModule>>();

  load(page: SettingsPage): Promise<PageModule> {
    let pending = this.loading.get(page.id);
    if (!pending) {
      pending = page.load();
      this.loading.set(page.id, pending);
      pending.catch(() => this.loading.delete(page.id));
    }
    return pending;
  }

  // Pointing at or focusing an entry loads ahead; a failure there is nobody's concern.
  preload(page: SettingsPage): void {
    this.load(page).catch(() => {});
  }
}
