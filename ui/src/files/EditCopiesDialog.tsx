// "编辑副本": every remote edit copy with its host, paths and error, and what can be done
// with it.
import { useTranslation } from "react-i18next";

import type { EditCopyActions } from "./editCopyActions";
import { useEditCopyUi } from "./editCopyActions";
import { useFileWorkspace } from "./fileWorkspaceStore";

export function EditCopiesButton() {
  const { t } = useTranslation();
  const count = useFileWorkspace((s) => s.drafts.length);
  return (
    <button type="button" data-action="edit-copies" onClick={() => useEditCopyUi.getState().setListOpen(true)}>
      {t("editCopy.toolbar")}
      {count > 0 ? ` · ${count}` : ""}
    </button>
  );
}

export function EditCopiesDialog({ actions }: { actions: EditCopyActions }) {
  const { t } = useTranslation();
  const open = useEditCopyUi((s) => s.listOpen);
  const drafts = useFileWorkspace((s) => s.drafts);
  if (!open) return null;
  const close = () => useEditCopyUi.getState().setListOpen(false);
  return (
    <div className="edit-copy-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <section className="edit-copies-dialog" role="dialog" aria-label={t("editCopy.dialogTitle")}>
        <header className="edit-copy-bar">
          <strong>{t("editCopy.dialogTitle")}</strong>
          <button type="button" data-action="close-edit-copies" onClick={close}>
            {t("editCopy.close")}
          </button>
        </header>
        {drafts.length === 0 && <p>{t("editCopy.none")}</p>}
        <ul className="edit-copies">
          {drafts.map((d) => (
            <li key={d.id} data-draft-id={d.id}>
              <dl>
                <dt>{t("editCopy.host")}</dt>
                <dd>{d.hostName}</dd>
                <dt>{t("editCopy.remotePath")}</dt>
                <dd>{d.remotePath}</dd>
                <dt>{t("editCopy.localPath")}</dt>
                <dd>{d.localPath}</dd>
                {d.error && (
                  <>
                    <dt>{t("editCopy.error")}</dt>
                    <dd className="edit-copy-error">{d.error}</dd>
                  </>
                )}
              </dl>
              <div className="edit-copy-actions">
                <button type="button" data-action="edit" onClick={() => (close(), useEditCopyUi.getState().setEditing(d.id))}>
                  {t("editCopy.edit")}
                </button>
                <button type="button" data-action="edit-external" onClick={() => actions.openExternally(d.id)}>
                  {t("editCopy.editExternal")}
                </button>
                <button type="button" data-action="upload-saved" onClick={() => void actions.save(d.id, true)}>
                  {t("editCopy.uploadSaved")}
                </button>
                <button type="button" data-action="reveal" onClick={() => actions.reveal(d.id)}>
                  {t("editCopy.reveal")}
                </button>
                <button type="button" data-action="finish" onClick={() => void actions.finish(d.id)}>
                  {t("editCopy.finish")}
                </button>
              </div>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
