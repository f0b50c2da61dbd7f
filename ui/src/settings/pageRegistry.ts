// Which settings pages exist: each feature that brings a page adds its module here.
import { t } from "../i18n";
import { SETTINGS_PAGE_ORDER, type PageLoader, type SettingsPage } from "./pages";

const PAGE_MODULES: Partial<Record<(typeof SETTINGS_PAGE_ORDER)[number], PageLoader>> = {
  network: () => import("./network/NetworkPage"),
  keys: () => import("./keys/KeysPage"),
  appearance: () => import("./pages/AppearancePage"),
  recording: () => import("./pages/RecordingPage"),
  shortcuts: () => import("./shortcuts/ShortcutsPage"),
  workspace: () => import("./pages/WorkspacePage"),
  processServices: () => import("./pages/ProcessServicesPage"),
  monitoring: () => import("./pages/MonitoringPage"),
  about: () => import("./about/AboutPage"),
  terminal: () => import("./terminal/TerminalPage"),
  files: () => import("./files/FilesPage"),
  update: () => import("../update/UpdatePage"),
  plugins: () => import("../plugins/PluginsPage"),
};

export function builtinSettingsPages(): SettingsPage[] {
  return SETTINGS_PAGE_ORDER.flatMap((id) => {
    const load = PAGE_MODULES[id];
    return load ? [{ id, label: t(`settings.page.${id}`), load }] : [];
  });
}
