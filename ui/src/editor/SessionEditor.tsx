import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";

import { builtinLocalProfile, type LocalProfile } from "../config/defaults";
import { newId } from "../config/ids";
import { hostDisplayName } from "../connections/hostOrder";
import { useDialogRequestStore } from "../stores/dialogRequestStore";
import { useHostStore } from "../stores/hostStore";
import { localTitle } from "../workspace/localTitles";
import { HostForm } from "./HostForm";
import { newHostDraft } from "./hostDraft";
import { LocalForm } from "./LocalForm";
import "./sessionEditor.css";

// null creates a host or a local profile.
type Target = { kind: "host"; hostId: string | null } | { kind: "local"; profileId: string };

function NewEntry({ onClose }: { onClose(): void }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<"local" | "remote">("remote");
  const [host] = useState(newHostDraft);
  const [local, setLocal] = useState<LocalProfile | null>(null);
  const choose = (next: "local" | "remote") => {
    setTab(next);
    if (next === "local" && !local) setLocal({ ...builtinLocalProfile(), id: `local-${newId()}` });
  };
  return (
    <>
      <div className="editor-tabs" role="tablist">
        {(["local", "remote"] as const).map((id) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} data-editor-tab={id} className={tab === id ? "active" : undefined} onClick={() => choose(id)}>
            {t(id === "local" ? "editor.tabLocal" : "editor.tabRemote")}
          </button>
        ))}
      </div>
      {tab === "remote" ? <HostForm saved={null} initial={host} onClose={onClose} /> : local && <LocalForm initial={local} onClose={onClose} />}
    </>
  );
}

// Answers the "host-editor" and "local-editor" requests of the connection center and the menus.
export function SessionEditor() {
  const { t } = useTranslation();
  const request = useDialogRequestStore((s) => s.request);
  const [opened, setOpened] = useState<{ target: Target; sequence: number } | null>(null);
  const hosts = useHostStore((s) => s.hosts);
  const localProfiles = useHostStore((s) => s.localProfiles);

  useEffect(() => {
    if (request?.kind !== "host-editor" && request?.kind !== "local-editor") return;
    const taken = useDialogRequestStore.getState().take();
    if (!taken || taken.kind === "ssh-import") return;
    const target: Target = taken.kind === "host-editor" ? { kind: "host", hostId: taken.hostId } : { kind: "local", profileId: taken.profileId };
    setOpened((o) => ({ target, sequence: (o?.sequence ?? 0) + 1 }));
  }, [request]);

  const target = opened?.target ?? null;
  const savedHost = target?.kind === "host" && target.hostId !== null ? hosts.find((h) => h.id === target.hostId) : undefined;
  const savedLocal = target?.kind === "local" ? localProfiles.find((p) => p.id === target.profileId) : undefined;
  const gone = (target?.kind === "host" && target.hostId !== null && !savedHost) || (target?.kind === "local" && !savedLocal);
  useEffect(() => {
    if (gone) setOpened(null);
  }, [gone]);

  // The form starts from the profile as it was when the dialog opened, not as it changes later.
  const sequence = opened?.sequence;
  const startHost = useMemo(() => savedHost, [sequence]);
  const startLocal = useMemo(() => savedLocal && { ...savedLocal, name: localTitle(savedLocal.id) }, [sequence]);

  if (!opened || gone) return null;
  const close = () => setOpened(null);
  const title = startHost ? hostDisplayName(startHost) : startLocal ? localTitle(startLocal.id) : t("editor.createTitle");
  return (
    <div className="editor-backdrop">
      <div className="session-editor" role="dialog" aria-modal="true" aria-label={title} key={opened.sequence}>
        <h2 className="editor-title">{title}</h2>
        {startHost ? (
          <HostForm saved={startHost} initial={startHost} onClose={close} />
        ) : startLocal ? (
          <LocalForm initial={startLocal} onClose={close} />
        ) : (
          <NewEntry onClose={close} />
        )}
      </div>
    </div>
  );
}
