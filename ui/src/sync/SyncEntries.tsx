// The file view's two sync entries ("单次比较" and "自动同步") and the dialogs they open.
import { useState } from "react";
import { useTranslation } from "react-i18next";

import type { HostProfile } from "../config/defaults";
import type { FilesController } from "../files/filesController";
import { hostName } from "../processes/hostSelection";
import { toast } from "../stores/toastStore";
import { CompareDialog, type CompareTarget } from "./CompareDialog";
import { RulesDialog } from "./RulesDialog";
import "./sync.css";

interface SyncEntriesProps {
  controller: FilesController;
  hosts: readonly HostProfile[];
}

type Open = { kind: "compare"; target: CompareTarget } | { kind: "rules" } | null;

export function SyncEntries({ controller, hosts }: SyncEntriesProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<Open>(null);
  const close = () => setOpen(null);

  const openCompare = () => {
    const host = controller.hostProfile();
    const sessionId = controller.sessionId();
    const localPath = controller.pane("local").folder;
    const remotePath = controller.pane("remote").folder;
    if (!host || !sessionId || !localPath || !remotePath) return void toast.error(t("files.notConnected"));
    setOpen({ kind: "compare", target: { sessionId, hostId: host.id, hostName: hostName(host), localPath, remotePath } });
  };

  return (
    <>
      <button type="button" data-action="open-compare" onClick={openCompare}>
        {t("sync.compare.open")}
      </button>
      <button type="button" data-action="open-sync-rules" onClick={() => setOpen({ kind: "rules" })}>
        {t("sync.rules.open")}
      </button>
      {open?.kind === "compare" && (
        <CompareDialog
          target={open.target}
          onClose={close}
          onApplied={() => {
            controller.reload("local");
            controller.reload("remote");
          }}
        />
      )}
      {open?.kind === "rules" && (
        <RulesDialog
          origin={{
            hosts,
            hostId: controller.state.hostId,
            localFolder: controller.pane("local").folder,
            // A remote folder means something only while its session is open.
            remoteFolder: controller.sessionId() ? controller.pane("remote").folder : null,
          }}
          onClose={close}
        />
      )}
    </>
  );
}
