// The built-in editor of a remote edit copy: the copy's text, written back to the local copy
// as it is typed, uploaded by Ctrl+S or the save button.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";

import { describeError } from "../i18n";
import { useServices } from "../services/ServicesContext";
import { confirmDialog } from "../stores/modalStore";
import { toast } from "../stores/toastStore";
import { DraftWriter } from "./draftWriter";
import { EDITOR_LIMIT } from "./editCopies";
import type { EditCopyActions } from "./editCopyActions";
import { useEditCopyUi } from "./editCopyActions";
import { useFileWorkspace } from "./fileWorkspaceStore";
import "./editCopies.css";

export function EditCopyEditor({ actions }: { actions: EditCopyActions }) {
  const { t } = useTranslation();
  const { core } = useServices();
  const id = useEditCopyUi((s) => s.editing);
  const draft = useFileWorkspace((s) => s.drafts.find((d) => d.id === id));
  const [text, setText] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const localPath = draft?.localPath;
  const writer = useMemo(
    () => (localPath ? new DraftWriter((content) => core.invoke("editor_local_write_text", { path: localPath, content }), (e) => toast.error(t("editCopy.writeFailed"), describeError(e))) : null),
    [core, localPath, t],
  );

  useEffect(() => {
    setText(null);
    if (!localPath) return;
    let live = true;
    core.invoke<string>("editor_local_read_text", { path: localPath, maxBytes: EDITOR_LIMIT }).then(
      (content) => live && setText(content),
      (error) => {
        if (!live) return;
        toast.error(t("editCopy.openFailed"), describeError(error));
        useEditCopyUi.getState().setEditing(null);
      },
    );
    return () => {
      live = false;
      writer?.cancel();
    };
  }, [core, localPath, writer, t]);

  if (!draft || !writer) return null;

  const save = async () => {
    setBusy(true);
    await writer.flush();
    await actions.save(draft.id);
    setBusy(false);
  };

  // Closing with nothing left to upload ends the edit; otherwise only after the question.
  const close = async () => {
    await writer.flush();
    const local = await core.invoke<{ revision: string }>("editor_local_stat", { path: draft.localPath }).catch(() => null);
    const current = useFileWorkspace.getState().drafts.find((d) => d.id === draft.id);
    const unsaved = !local || !current || local.revision !== current.savedRevision;
    if (unsaved && !(await confirmDialog(t("editCopy.discardQuestion"), draft.remotePath, t("editCopy.discard"), t("editCopy.keep")))) return;
    await actions.finish(draft.id);
  };

  return (
    <div className="edit-copy-backdrop">
      <section
        className="edit-copy-editor"
        role="dialog"
        aria-label={draft.remotePath}
        data-draft-id={draft.id}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") {
            e.preventDefault();
            void save();
          }
        }}
      >
        <header className="edit-copy-bar">
          <strong title={draft.remotePath}>
            {draft.hostName} · {draft.remotePath}
          </strong>
          <button type="button" data-action="save-draft" disabled={busy || text === null} onClick={() => void save()}>
            {busy ? t("editCopy.saving") : t("editCopy.save")}
          </button>
          <button type="button" data-action="close-draft" disabled={busy} onClick={() => void close()}>
            {t("editCopy.close")}
          </button>
        </header>
        {draft.error && (
          <p role="alert" className="edit-copy-error">
            {draft.error}
          </p>
        )}
        <textarea
          className="edit-copy-text"
          name="draft-text"
          spellCheck={false}
          disabled={text === null}
          value={text ?? ""}
          onChange={(e) => {
            setText(e.currentTarget.value);
            writer.typed(e.currentTarget.value);
          }}
        />
      </section>
    </div>
  );
}
