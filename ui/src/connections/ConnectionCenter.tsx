import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";

import { openMenuAt } from "../components/workspace/PopupMenu";
import { openQuickConnectDialog } from "../components/workspace/QuickConnectDialog";
import { openSerialDialog } from "../components/workspace/SerialDialog";
import { useServices } from "../services/ServicesContext";
import { useDialogRequestStore } from "../stores/dialogRequestStore";
import { useHostStore } from "../stores/hostStore";
import { localTitle } from "../workspace/localTitles";
import { editHost } from "./centerActions";
import { FilterStrip } from "./FilterStrip";
import { filterHosts, localProfileMatches, type HostFilter } from "./hostFilter";
import { HostCard } from "./HostCard";
import { sortHosts } from "./hostOrder";
import { LocalProfileCard } from "./LocalProfileCard";
import "./connectionCenter.css";

const CLOCK_MS = 30_000;

// Relative times move on while the view stays open.
function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export function ConnectionCenter() {
  const { t, i18n } = useTranslation();
  const services = useServices();
  const hosts = useHostStore((s) => s.hosts);
  const profiles = useHostStore((s) => s.localProfiles);
  const [filter, setFilter] = useState<HostFilter>({ kind: "all" });
  const [search, setSearch] = useState("");
  const [mode, setMode] = useState<"grid" | "list">("grid");
  const [selected, setSelected] = useState<string | null>(null);
  const now = useNow();
  const ordered = useMemo(() => sortHosts(hosts, i18n.language), [hosts, i18n.language]);
  const shown = useMemo(() => filterHosts(ordered, filter, search), [ordered, filter, search]);
  const localShown = filter.kind === "all" ? profiles.filter((p) => localProfileMatches(p, localTitle(p.id), t("center.localWords"), search)) : [];
  const newEntries = (anchor: HTMLElement) =>
    openMenuAt(
      anchor,
      [
        { label: t("center.quickConnect"), className: "center-quick-connect", onSelect: () => void openQuickConnectDialog(services.workspace) },
        { label: t("center.serial"), className: "center-serial", onSelect: () => openSerialDialog() },
      ],
      t("center.moreEntries"),
    );
  return (
    <div className={`connection-center mode-${mode}`}>
      <header className="center-header">
        <h1>{t("center.title")}</h1>
        <input
          type="search"
          className="center-search"
          placeholder={t("center.search")}
          aria-label={t("center.search")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <div className="center-mode" role="group">
          {(["grid", "list"] as const).map((m) => (
            <button key={m} type="button" data-mode={m} aria-pressed={mode === m} className={mode === m ? "active" : undefined} onClick={() => setMode(m)}>
              {t(`center.${m}`)}
            </button>
          ))}
        </div>
        <button type="button" data-action="import-ssh-config" onClick={() => useDialogRequestStore.getState().ask({ kind: "ssh-import" })}>
          {t("center.importSsh")}
        </button>
        <div className="center-new">
          <button type="button" className="primary" data-action="new-host" onClick={() => editHost(null)}>
            {t("center.newHost")}
          </button>
          <button type="button" className="primary" data-action="new-entries" aria-label={t("center.moreEntries")} onClick={(e) => newEntries(e.currentTarget)}>
            ▾
          </button>
        </div>
      </header>
      <FilterStrip filter={filter} hosts={hosts} onChange={setFilter} />
      <div className="center-body">
        {localShown.length > 0 && (
          <section className="center-section local-section">
            <h2>{t("center.localSection")}</h2>
            <div className="card-list" role="list">
              {localShown.map((profile) => (
                <LocalProfileCard key={profile.id} profile={profile} selected={selected === `local:${profile.id}`} onSelect={() => setSelected(`local:${profile.id}`)} />
              ))}
            </div>
          </section>
        )}
        <section className="center-section remote-section">
          <h2>{t("center.remoteSection", { count: shown.length })}</h2>
          {shown.length > 0 ? (
            <div className="card-list" role="list">
              {shown.map((host) => (
                <HostCard
                  key={host.id}
                  host={host}
                  now={now}
                  selected={selected === host.id}
                  onSelect={() => setSelected(host.id)}
                  onDeleted={() => setSelected((s) => (s === host.id ? null : s))}
                />
              ))}
            </div>
          ) : (
            <div className="center-empty">
              <h3>{t(hosts.length === 0 ? "center.empty.title" : "center.noMatch.title")}</h3>
              <p>{t(hosts.length === 0 ? "center.empty.body" : "center.noMatch.body")}</p>
            </div>
          )}
        </section>
      </div>
    </div>
  );
}
