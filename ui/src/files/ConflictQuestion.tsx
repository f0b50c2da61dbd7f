// The conflict question: three answers and "apply to all" for the rest of the action.
import { t } from "../i18n";
import { useModalStore } from "../stores/modalStore";
import type { ConflictAnswer, ConflictQuestion } from "./conflicts";
import { formatSize } from "./format";

export async function askConflict(question: ConflictQuestion): Promise<ConflictAnswer | null> {
  let applyToAll = false;
  const body = (
    <div className="conflict-question" data-conflict-name={question.name}>
      <p>{t(question.direction === "upload" ? "files.conflict.remote" : "files.conflict.local", { name: question.name })}</p>
      <p className="conflict-sizes">{t("files.conflict.sizes", { newSize: formatSize(question.newSize), existingSize: formatSize(question.existingSize) })}</p>
      <label>
        <input type="checkbox" name="apply-to-all" onChange={(e) => (applyToAll = e.target.checked)} />
        {t("files.conflict.applyToAll")}
      </label>
    </div>
  );
  const value = await useModalStore.getState().open({
    title: t("files.conflict.title"),
    body,
    focus: "dialog",
    buttons: [
      { label: t("files.conflict.skip"), value: "skip" },
      { label: t("files.conflict.rename"), value: "rename" },
      { label: t("files.conflict.overwrite"), value: "overwrite", primary: true },
    ],
  });
  if (value !== "skip" && value !== "rename" && value !== "overwrite") return null;
  return { action: value, applyToAll };
}
