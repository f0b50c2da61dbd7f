import { useEffect, useState } from "react";

import { newId } from "../config/ids";
import { errorSentence } from "../errors/appError";
import { t } from "../i18n";
import { useServices } from "../services/ServicesContext";
import { useDialogRequestStore } from "../stores/dialogRequestStore";
import { useHostStore } from "../stores/hostStore";
import { useModalStore } from "../stores/modalStore";
import { toast } from "../stores/toastStore";
import { importHosts, skipReason, type SshConfigEntry } from "./sshImport";

type Listing = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; entries: SshConfigEntry[] };

// Included files number their own lines: the place in the list tells equal blocks apart.
function entryKey(entry: SshConfigEntry, index: number): string {
  return `${index}:${entry.lineStart}:${entry.alias}`;
}

function SshImportForm({ onDone }: { onDone(): void }) {
  const { core } = useServices();
  const saved = useHostStore((s) => s.hosts);
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const [chosen, setChosen] = useState<Set<string>>(new Set());

  useEffect(() => {
    let live = true;
    core.call("ssh_config_parse").then(
      (reply) => {
        if (!live) return;
        const entries = (Array.isArray(reply) ? reply : []) as SshConfigEntry[];
        const hosts = useHostStore.getState().hosts;
        setChosen(new Set(entries.flatMap((e, i) => (skipReason(e, hosts) ? [] : [entryKey(e, i)]))));
        setListing({ state: "ready", entries });
      },
      (error) => live && setListing({ state: "failed", message: errorSentence(error) }),
    );
    return () => {
      live = false;
    };
  }, [core]);

  const entries = listing.state === "ready" ? listing.entries : [];
  const picked = entries.filter((e, i) => chosen.has(entryKey(e, i)) && !skipReason(e, saved));
  const toggle = (key: string) =>
    setChosen((current) => {
      const next = new Set(current);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  const run = () => {
    const store = useHostStore.getState();
    const made = importHosts(picked, store.hosts, () => newId());
    for (const host of made) store.upsertHost(host);
    onDone();
    toast.success(t("center.importDialog.done", { count: made.length }), t("center.importDialog.doneBody"));
  };

  return (
    <div className="ssh-import" data-captures-shortcuts>
      {listing.state === "loading" && <p className="form-note">{t("center.importDialog.loading")}</p>}
      {listing.state === "failed" && (
        <p className="form-error ssh-import-failed">{t("center.importDialog.readFailed", { message: listing.message })}</p>
      )}
      {listing.state === "ready" && entries.length === 0 && <p className="form-note ssh-import-empty">{t("center.importDialog.empty")}</p>}
      {entries.length > 0 && (
        <ul className="ssh-import-list">
          {entries.map((entry, index) => {
            const key = entryKey(entry, index);
            const reason = skipReason(entry, saved);
            return (
              <li key={key} className={reason ? "skipped" : undefined} data-import-alias={entry.alias}>
                <label>
                  <input type="checkbox" disabled={reason !== null} checked={!reason && chosen.has(key)} onChange={() => toggle(key)} />
                  <span className="ssh-import-alias">{entry.alias}</span>
                  {reason !== "match" && (
                    <span className="ssh-import-target">
                      {entry.username ? `${entry.username}@` : ""}
                      {entry.host}:{entry.port ?? 22}
                      {entry.proxyJump ? ` · ${t("center.importDialog.via", { jump: entry.proxyJump })}` : ""}
                    </span>
                  )}
                </label>
                {reason && <p className="form-note ssh-import-reason">{t(`center.importDialog.${reason}`)}</p>}
              </li>
            );
          })}
        </ul>
      )}
      <div className="modal-buttons">
        <button type="button" onClick={onDone}>
          {t("center.importDialog.cancel")}
        </button>
        <button type="button" className="primary ssh-import-run" disabled={picked.length === 0} onClick={run}>
          {t("center.importDialog.import")}
        </button>
      </div>
    </div>
  );
}

export function openSshImportDialog(): void {
  let id = -1;
  void useModalStore.getState().open({
    title: t("center.importDialog.title"),
    body: <SshImportForm onDone={() => useModalStore.getState().close(id, null)} />,
    buttons: [],
  });
  id = useModalStore.getState().modals.at(-1)!.id;
}

// Opens the dialog whenever a view asks for it through the dialog requests; requests of
// other kinds are left for their own readers.
export function SshImportRequests() {
  const wanted = useDialogRequestStore((s) => s.request?.kind === "ssh-import");
  useEffect(() => {
    if (!wanted) return;
    useDialogRequestStore.getState().take();
    openSshImportDialog();
  }, [wanted]);
  return null;
}
