// The "plugins" page of the settings view: installed plugins with their state, trust and
// switches, installation from a folder, and the market.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { describeError } from "../i18n";
import { useServices } from "../services/ServicesContext";
import { confirmDialog } from "../stores/modalStore";
import { useSettingsStore } from "../stores/settingsStore";
import { toast } from "../stores/toastStore";
import { useAppVersion } from "../update/appVersion";
import { pluginListEntries, type PluginListEntry } from "./listEntries";
import type { ListedPlugin } from "./manifest";
import { trustedFor } from "./manifest";
import { MarketDialog } from "./MarketDialog";
import { usePluginStateStore } from "./pluginState";
import { askTrust } from "./trustDialog";
import "./plugins.css";

export default function PluginsPage() {
  const { t } = useTranslation();
  const services = useServices();
  const { host, market } = services.plugins;
  const [listed, setListed] = useState<ListedPlugin[]>([]);
  const [marketOpen, setMarketOpen] = useState(false);
  const state = usePluginStateStore();
  const settings = useSettingsStore((s) => s.settings);
  const appVersion = useAppVersion(services.core);

  const refresh = useCallback(() => {
    host.core.invoke<ListedPlugin[]>("plugin_list").then(
      (l) => setListed(Array.isArray(l) ? l : []),
      (error) => toast.error(t("plugins.page.title"), describeError(error)),
    );
  }, [host, t]);
  useEffect(refresh, [refresh]);

  const act = (run: () => Promise<unknown>) => () =>
    run()
      .catch((error) => toast.error(t("plugins.page.installFailed"), error instanceof Error ? error.message : describeError(error)))
      .finally(refresh);

  const toggle = (entry: PluginListEntry, on: boolean) =>
    act(async () => {
      if (!on) return host.disable(entry.id);
      if (!entry.manifest) return;
      await host.startup();
      if (!host.dependenciesActive(entry.manifest)) return;
      if (!trustedFor(entry.manifest, useSettingsStore.getState().settings.trustedCapabilities)) {
        const grant = await askTrust(entry.manifest);
        if (!grant) return;
        const trusted = useSettingsStore.getState().settings.trustedCapabilities;
        useSettingsStore.getState().set("trustedCapabilities", { ...trusted, [entry.id]: grant });
      }
      await host.enable(entry.id);
    })();

  const uninstall = (entry: PluginListEntry) =>
    act(async () => {
      const name = entry.manifest?.name ?? entry.id;
      if (await confirmDialog(t("plugins.page.uninstall"), t("plugins.page.uninstallConfirm", { name }), t("plugins.page.uninstall"), t("plugins.cancel"))) await host.uninstall(entry.id);
    })();

  const fromFolder = act(async () => {
    const src = await host.core.invoke<string | null>("pick_local_dir");
    if (src) await market.installFolder(src);
  });

  const entries = pluginListEntries(listed, { ...state, externalPlugins: settings.externalPlugins, trustedCapabilities: settings.trustedCapabilities, appVersion });
  return (
    <div className="settings-page plugins-page">
      <div className="plugins-actions">
        <button type="button" data-plugins-action="market" onClick={() => setMarketOpen(true)}>
          {t("plugins.page.market")}
        </button>
        <button type="button" data-plugins-action="folder" onClick={fromFolder}>
          {t("plugins.page.fromFolder")}
        </button>
      </div>
      {entries.length === 0 && <p className="plugins-empty">{t("plugins.page.empty")}</p>}
      <ul className="plugins-list">
        {entries.map((entry) => (
          <li key={entry.id} className="plugin-row" data-plugin-row={entry.id} data-plugin-status={entry.status}>
            <div className="plugin-head">
              <strong>{entry.manifest?.name ?? entry.id}</strong>
              <span className="plugin-id">{entry.id}</span>
              {entry.manifest?.version && <span className="plugin-version">v{entry.manifest.version}</span>}
              <span className={`plugin-status plugin-status-${entry.status}`}>{t(`plugins.page.status.${entry.status}`)}</span>
            </div>
            {entry.capabilities.length > 0 && <div className="plugin-caps">{t("plugins.page.capabilities", { caps: entry.capabilities.join(", ") })}</div>}
            {!entry.versionOk && entry.manifest && <div className="plugin-warning">{t("plugins.page.versionTooNew")}</div>}
            {entry.missingOptionalDeps.length > 0 && <div className="plugin-note">{t("plugins.page.missingOptional", { ids: entry.missingOptionalDeps.join("、") })}</div>}
            {entry.error && (
              <div className="plugin-error" data-plugin-error>
                {entry.error}
              </div>
            )}
            <div className="plugin-controls">
              <label>
                <input type="checkbox" data-plugin-toggle={entry.id} checked={entry.enabled} disabled={!entry.manifest} onChange={(e) => toggle(entry, e.currentTarget.checked)} />
                {t("plugins.page.enabled")}
              </label>
              <button type="button" data-plugin-uninstall={entry.id} onClick={() => uninstall(entry)}>
                {t("plugins.page.uninstall")}
              </button>
            </div>
          </li>
        ))}
      </ul>
      {marketOpen && (
        <MarketDialog
          market={market}
          appVersion={appVersion}
          onClose={() => {
            setMarketOpen(false);
            refresh();
          }}
        />
      )}
    </div>
  );
}
