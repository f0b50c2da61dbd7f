// "远端实时监听": the core-wide switch for live watching of remote folders by the sync rules.
// Read from the core when shown; unknown (and so disabled) until it answers.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { useServices } from "../services/ServicesContext";
import { toast } from "../stores/toastStore";
import { syncFailureText } from "./syncMessages";

export function RemoteWatchSwitch() {
  const { t, i18n } = useTranslation();
  const { core } = useServices();
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [changing, setChanging] = useState(false);
  useEffect(() => {
    let live = true;
    core.invoke<boolean>("sync_remote_watch", {}).then(
      (reply) => live && setEnabled(reply === true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [core]);
  const flip = async () => {
    if (enabled === null) return;
    setChanging(true);
    try {
      setEnabled((await core.invoke<boolean>("sync_remote_watch", { enabled: !enabled })) === true);
    } catch (failure) {
      toast.error(t("sync.watch.label"), syncFailureText(failure, t, i18n.language));
    } finally {
      setChanging(false);
    }
  };
  return (
    <div className="remote-watch">
      <label className="settings-row">
        <span>{t("sync.watch.label")}</span>
        <input type="checkbox" role="switch" name="syncRemoteWatch" checked={enabled === true} disabled={enabled === null || changing} data-state={enabled === null ? "unknown" : enabled ? "on" : "off"} onChange={() => void flip()} />
      </label>
      <small className="settings-empty">{t("sync.watch.hint")}</small>
    </div>
  );
}
