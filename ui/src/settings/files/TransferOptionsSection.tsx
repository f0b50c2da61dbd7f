// The options the file view sends with every transfer it starts, kept in the file workspace
// store. Links are never followed: the choice is whether one is skipped or stops the task.
import { useTranslation } from "react-i18next";

import { useFileWorkspace } from "../../files/fileWorkspaceStore";
import { ChoiceRow, ToggleRow } from "../form/FormKit";

// Permission bits mean nothing on a Windows file system.
const onWindows = () => typeof navigator !== "undefined" && /Windows/i.test(navigator.userAgent);

export function TransferOptionsSection() {
  const { t } = useTranslation();
  const options = useFileWorkspace((s) => s.options);
  const set = useFileWorkspace.getState().setOptions;
  return (
    <div className="transfer-options">
      <ToggleRow name="preserveModified" label={t("transferOptions.preserveModified")} checked={options.preserveModified} onChange={(on) => set({ preserveModified: on })} />
      <ToggleRow name="preservePermissions" label={t("transferOptions.preservePermissions")} checked={options.preservePermissions} disabled={onWindows()} onChange={(on) => set({ preservePermissions: on })} />
      <small className="settings-empty">{t("transferOptions.permissionsHint")}</small>
      <ChoiceRow
        name="rejectSymlinks"
        label={t("transferOptions.symlinks")}
        value={options.rejectSymlinks ? "stop" : "skip"}
        choices={[
          { value: "skip", label: t("transferOptions.skipLinks") },
          { value: "stop", label: t("transferOptions.stopOnLinks") },
        ]}
        onChange={(value) => set({ rejectSymlinks: value === "stop" })}
      />
    </div>
  );
}
