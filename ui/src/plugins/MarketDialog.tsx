// The plugin market: the vendor's catalog with search, install and update, installation from
// a typed address, and the update check.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";

import { describeError } from "../i18n";
import { toast } from "../stores/toastStore";
import { searchCatalog, type CatalogEntry } from "./catalog";
import type { PluginManifest } from "./manifest";
import { entryState, type PluginMarket } from "./market";

const textOf = (error: unknown) => (error instanceof Error ? error.message : describeError(error));

export function MarketDialog({ market, appVersion, onClose }: { market: PluginMarket; appVersion: string | null; onClose(): void }) {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<CatalogEntry[] | null>(null);
  const [fault, setFault] = useState<string | null>(null);
  const [installed, setInstalled] = useState<Map<string, PluginManifest>>(new Map());
  const [query, setQuery] = useState("");
  const [address, setAddress] = useState("");
  const [updates, setUpdates] = useState<string[] | null>(null);
  const [busy, setBusy] = useState(false);

  const reload = () => {
    market.installedManifests().then(setInstalled, () => {});
  };
  const hasCatalog = market.hasCatalog();
  useEffect(() => {
    if (hasCatalog) market.catalog().then(setEntries, (error) => setFault(textOf(error)));
    reload();
  }, [market, hasCatalog]);

  const run = (task: () => Promise<unknown>) => async () => {
    setBusy(true);
    try {
      await task();
    } catch (error) {
      toast.error(t("plugins.page.installFailed"), textOf(error));
    } finally {
      setBusy(false);
      reload();
    }
  };

  const shown = useMemo(() => searchCatalog(entries ?? [], query), [entries, query]);
  return (
    <div className="plugin-market-backdrop">
      <div className="plugin-market" role="dialog" aria-label={t("plugins.page.market")}>
        <header>
          <h3>{t("plugins.page.market")}</h3>
          <button type="button" data-market-close onClick={onClose}>
            {t("plugins.market.close")}
          </button>
        </header>
        {hasCatalog ? (
          <input type="search" data-market-search placeholder={t("plugins.market.search")} value={query} onChange={(e) => setQuery(e.currentTarget.value)} />
        ) : (
          <div className="plugin-note" data-market-no-catalog>
            {t("plugins.market.noCatalog")}
          </div>
        )}
        {fault && (
          <div className="plugin-error" data-market-fault>
            {fault}
          </div>
        )}
        {hasCatalog && !fault && entries === null && <div className="plugin-note">{t("plugins.market.loading")}</div>}
        <ul className="plugin-market-list">
          {shown.map((entry) => {
            const s = entryState(entry, installed, appVersion);
            return (
              <li key={entry.id} data-market-entry={entry.id}>
                <div className="plugin-head">
                  <strong>{entry.name}</strong>
                  <span className="plugin-version">v{entry.version}</span>
                  {entry.official && <span className="plugin-badge">{t("plugins.market.official")}</span>}
                  {s.installed && <span className="plugin-badge">{t("plugins.market.installedMark")}</span>}
                </div>
                {entry.description && <div className="plugin-note">{entry.description}</div>}
                {s.tooNew && <div className="plugin-warning">{t("plugins.market.tooNew", { version: entry.minAppVersion })}</div>}
                {!s.installed && (
                  <button type="button" data-market-install={entry.id} disabled={busy || s.tooNew} onClick={run(() => market.installEntry(entry))}>
                    {t("plugins.market.install")}
                  </button>
                )}
                {s.outdated && (
                  <button type="button" data-market-update={entry.id} disabled={busy || s.tooNew} onClick={run(() => market.update(entry))}>
                    {t("plugins.market.update")}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
        <div className="plugin-market-address">
          <input type="url" data-market-address placeholder={t("plugins.market.address")} value={address} onChange={(e) => setAddress(e.currentTarget.value)} />
          <button type="button" data-market-install-address disabled={busy} onClick={run(() => market.installAddress(address))}>
            {t("plugins.market.installAddress")}
          </button>
        </div>
        {hasCatalog && (
          <div className="plugin-market-updates">
            <button
              type="button"
              data-market-check
              disabled={busy}
              onClick={run(async () => {
                const found = await market.checkUpdates();
                setUpdates(found.map((u) => t("plugins.market.updates", u)));
              })}
            >
              {t("plugins.market.checkUpdates")}
            </button>
            {updates && <div data-market-updates>{updates.length > 0 ? updates.join("；") : t("plugins.market.noUpdates")}</div>}
          </div>
        )}
      </div>
    </div>
  );
}
