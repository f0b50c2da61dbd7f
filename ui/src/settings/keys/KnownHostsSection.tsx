import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { dangerConfirm } from "../../components/PasswordPrompt";
import { describeError } from "../../i18n";
import { useServices } from "../../services/ServicesContext";
import { knownHostAddress } from "./credentials";

interface KnownHostEntry {
  id: string;
  host: string;
  port: number;
  keyType: string;
  fingerprint: string;
}

export function KnownHostsSection() {
  const { t } = useTranslation();
  const { core } = useServices();
  const [entries, setEntries] = useState<KnownHostEntry[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  // One list operation at a time: a second click while one runs is dropped.
  const busy = useRef(false);
  const run = useCallback(async (operation: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setFailure(null);
    try {
      await operation();
    } catch (error) {
      setFailure(t("keys.knownHostsFailed", { message: describeError(error) }));
    } finally {
      busy.current = false;
    }
  }, [t]);
  const list = useCallback(async () => {
    const reply = await core.call("known_hosts_list");
    setEntries(Array.isArray(reply) ? (reply as KnownHostEntry[]) : []);
  }, [core]);
  const refresh = useCallback(() => {
    setEntries(null);
    void run(list);
  }, [run, list]);
  useEffect(refresh, [refresh]);

  const remove = async (entry: KnownHostEntry) => {
    if (!(await dangerConfirm(t("keys.delete"), t("keys.knownHostRemoveBody", { address: knownHostAddress(entry.host, entry.port) }), t("keys.delete")))) return;
    await run(async () => {
      await core.call("known_hosts_remove", { entryId: entry.id });
      await list();
    });
  };
  const clear = async () => {
    if (!entries?.length) return;
    if (!(await dangerConfirm(t("keys.knownHostsClear"), t("keys.knownHostsClearBody", { count: entries.length }), t("keys.knownHostsClear")))) return;
    await run(async () => {
      await core.call("known_hosts_clear");
      setEntries([]);
    });
  };

  return (
    <section className="settings-section known-hosts">
      <h3>
        {t("keys.knownHosts")}
        <button type="button" data-action="known-hosts-refresh" onClick={refresh}>
          {t("keys.refresh")}
        </button>
        <button type="button" data-action="known-hosts-clear" disabled={!entries?.length} onClick={() => void clear()}>
          {t("keys.knownHostsClear")}
        </button>
      </h3>
      {failure && <p className="settings-error">{failure}</p>}
      {entries === null ? (
        <p className="settings-empty">{t("keys.knownHostsLoading")}</p>
      ) : entries.length === 0 ? (
        <p className="settings-empty">{t("keys.knownHostsEmpty")}</p>
      ) : (
        <ul className="settings-list">
          {entries.map((entry) => (
            <li key={entry.id} className="known-host">
              <div className="settings-item-text">
                <span>{knownHostAddress(entry.host, entry.port)}</span>
                <small>
                  {entry.keyType} {entry.fingerprint}
                </small>
              </div>
              <button type="button" onClick={() => void remove(entry)}>
                {t("keys.delete")}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
