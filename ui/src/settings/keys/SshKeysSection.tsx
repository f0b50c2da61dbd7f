import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { alertDialog, dangerConfirm } from "../../components/PasswordPrompt";
import { newId } from "../../config/ids";
import { describeError } from "../../i18n";
import { useServices } from "../../services/ServicesContext";
import { useSettingsStore } from "../../stores/settingsStore";

interface KeyFingerprint {
  fingerprint?: string;
  keyType?: string;
  comment?: string;
}
type Reading = { fingerprint: KeyFingerprint } | { error: string };

export function SshKeysSection() {
  const { t } = useTranslation();
  const { core } = useServices();
  const keys = useSettingsStore((s) => s.settings.sshKeys);
  const [readings, setReadings] = useState<Record<string, Reading>>({});
  const [path, setPath] = useState("");
  const read = (keyPath: string) => core.call("key_fingerprint", { keyPath }) as Promise<KeyFingerprint>;

  useEffect(() => {
    for (const key of keys) {
      if (key.id in readings) continue;
      read(key.path).then(
        (fingerprint) => setReadings((r) => ({ ...r, [key.id]: { fingerprint } })),
        (error) => setReadings((r) => ({ ...r, [key.id]: { error: describeError(error) } })),
      );
    }
    // Each entry is read once; later renders only add the entries added since.
  }, [keys]);

  const add = async () => {
    const typed = path.trim();
    if (!typed) return;
    try {
      const fingerprint = await read(typed);
      const id = newId();
      setReadings((r) => ({ ...r, [id]: { fingerprint } }));
      useSettingsStore.getState().set("sshKeys", [...useSettingsStore.getState().settings.sshKeys, { id, path: typed, addedAt: Date.now() }]);
      setPath("");
    } catch (error) {
      await alertDialog(t("keys.unreadableKey"), describeError(error));
    }
  };
  const remove = async (id: string, keyPath: string) => {
    if (!(await dangerConfirm(t("keys.remove"), t("keys.removeKeyBody", { path: keyPath }), t("keys.remove")))) return;
    useSettingsStore.getState().set(
      "sshKeys",
      useSettingsStore.getState().settings.sshKeys.filter((k) => k.id !== id),
    );
  };

  return (
    <section className="settings-section ssh-keys">
      <h3>{t("keys.sshKeys")}</h3>
      <ul className="settings-list">
        {keys.length === 0 && <li className="settings-empty">{t("keys.noKeys")}</li>}
        {keys.map((key) => {
          const reading = readings[key.id];
          return (
            <li key={key.id} className="ssh-key" data-key-path={key.path}>
              <div className="settings-item-text">
                <code>{key.path}</code>
                <small className="key-fingerprint">
                  {!reading ? t("keys.loadingFingerprint") : "error" in reading ? reading.error : [reading.fingerprint.keyType, reading.fingerprint.fingerprint, reading.fingerprint.comment].filter(Boolean).join(" ")}
                </small>
              </div>
              <button type="button" onClick={() => void core.call("reveal_in_dir", { path: key.path }).catch(() => {})}>
                {t("keys.reveal")}
              </button>
              <button type="button" data-action="remove-key" onClick={() => void remove(key.id, key.path)}>
                {t("keys.remove")}
              </button>
            </li>
          );
        })}
      </ul>
      <form
        className="settings-add"
        onSubmit={(e) => {
          e.preventDefault();
          void add();
        }}
      >
        <input name="keyPath" placeholder="~/.ssh/id_ed25519" aria-label={t("keys.keyPath")} value={path} onChange={(e) => setPath(e.currentTarget.value)} />
        <button type="submit" data-action="add-key">
          {t("keys.addKey")}
        </button>
      </form>
    </section>
  );
}
