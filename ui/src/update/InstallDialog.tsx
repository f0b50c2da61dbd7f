// The install dialog for an offered update: the release notes of the step, then the
// download's progress and its end. While the installation runs there is no button; once
// it ended, only "close".
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { entriesBetween } from "../lib/releaseNotes";
import { useServices } from "../services/ServicesContext";
import { showCheckFailure } from "./checkNow";
import { InstallRun, type InstallState } from "./installRun";
import "./update.css";
import { ReleaseNoteCard } from "./ReleaseNotes";
import { useUpdateDialogStore } from "./updateDialogStore";
import { updateErrorText } from "./updateError";
import { progressLine, type UpdateInfo } from "./updateModel";
import { useReleaseNotes } from "./useReleaseNotes";

export function UpdateInstallDialog() {
  const offer = useUpdateDialogStore((s) => s.offer);
  return offer ? <InstallDialog key={offer.version} offer={offer} /> : null;
}

function StepNotes({ offer }: { offer: UpdateInfo }) {
  const { t } = useTranslation();
  const entries = useReleaseNotes();
  if (entries === null) return <p className="release-notes-loading">{t("update.dialog.loading")}</p>;
  const step = entriesBetween(entries, offer.currentVersion || null, offer.version);
  if (step.length === 0) return <p className="release-notes-empty">{t("update.dialog.noNotes", { version: offer.version })}</p>;
  return (
    <div className="release-notes-list">
      {step.map((entry) => (
        <ReleaseNoteCard key={entry.version} entry={entry} />
      ))}
    </div>
  );
}

function Progress({ state }: { state: InstallState }) {
  const { t } = useTranslation();
  if (state.done) {
    const text = state.done.error !== undefined ? t("update.dialog.failed", { error: updateErrorText(state.done.error) }) : t("update.dialog.finished");
    return <p className={`update-done ${state.done.ok ? "ok" : "failed"}`}>{text}</p>;
  }
  const line = progressLine(state.progress);
  return (
    <div className="update-progress">
      {line.percent === null ? <progress /> : <progress max={100} value={line.percent} />}
      <p>{t(line.key, line.values)}</p>
    </div>
  );
}

function InstallDialog({ offer }: { offer: UpdateInfo }) {
  const { t } = useTranslation();
  const { core } = useServices();
  const close = useUpdateDialogStore((s) => s.close);
  const [state, setState] = useState<InstallState | null>(null);
  const run = useRef<InstallRun | null>(null);
  useEffect(() => () => run.current?.dispose(), []);

  const install = () => {
    if (run.current) return;
    const started = new InstallRun(core, setState);
    run.current = started;
    setState(started.state);
    started.start().catch((error) => {
      started.dispose();
      run.current = null;
      setState(null);
      showCheckFailure(error);
    });
  };

  const title = t("update.dialog.title", { version: offer.version });
  return (
    <div className="modal-backdrop">
      <div className="modal update-install-dialog" role="dialog" aria-modal="true" aria-label={title} style={{ width: 520 }}>
        <h2 className="modal-title">{title}</h2>
        <div className="modal-body">
          <p>{t("update.dialog.intro", { version: offer.version })}</p>
          <StepNotes offer={offer} />
          {state && <Progress state={state} />}
        </div>
        <div className="modal-buttons">
          {state === null && (
            <>
              <button type="button" onClick={close}>
                {t("update.dialog.later")}
              </button>
              <button type="button" className="primary" onClick={install}>
                {t("update.dialog.install")}
              </button>
            </>
          )}
          {state?.done && (
            <button type="button" className="primary" onClick={close}>
              {t("update.dialog.close")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
