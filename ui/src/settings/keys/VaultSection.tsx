import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";

import { dangerConfirm, passwordPrompt } from "../../components/PasswordPrompt";
import { vaultEntryId } from "../../config/ids";
import { describeError, i18n } from "../../i18n";
import { useServices } from "../../services/ServicesContext";
import { useHostStore } from "../../stores/hostStore";
import { getSettings, useSettingsStore } from "../../stores/settingsStore";
import { toast } from "../../stores/toastStore";
import { passwordStrength, rotationDue } from "./credentials";
import { hostSecrets } from "./hostSecrets";

type VaultEntry = ReturnType<typeof getSettings>["vaultEntries"][number];
const setEntries = (change: (entries: VaultEntry[]) => VaultEntry[]) => useSettingsStore.getState().set("vaultEntries", change(getSettings().vaultEntries));

// Only labels and dates are ever on this page; the secrets stay in the vault.
export function VaultSection() {
  const { t } = useTranslation();
  const { core } = useServices();
  const entries = useSettingsStore((s) => s.settings.vaultEntries);
  const hosts = useHostStore((s) => s.hosts);
  const forHosts = useMemo(() => hostSecrets(hosts), [hosts]);
  // The ids the vault holds, asked again whenever the hosts' ids change; null while unknown.
  const [inVault, setInVault] = useState<Set<string> | null>(null);
  const hostIdsKey = forHosts.map((s) => s.id).join("\n");
  useEffect(() => {
    let current = true;
    core
      .call("vault_list")
      .then((ids) => current && setInVault(new Set(Array.isArray(ids) ? (ids as string[]) : [])))
      .catch(() => current && setInVault(null));
    return () => {
      current = false;
    };
  }, [core, hostIdsKey]);
  const [label, setLabel] = useState("");
  const [secret, setSecret] = useState("");
  const now = Date.now();

  const save = async () => {
    const trimmed = label.trim();
    if (!trimmed || !secret) return;
    const id = vaultEntryId();
    try {
      await core.call("vault_set", { id, secret });
    } catch (error) {
      toast.error(t("keys.vaultFailed"), describeError(error));
      return;
    }
    const at = Date.now();
    setEntries((list) => [...list, { id, label: trimmed, createdAt: at, updatedAt: at }]);
    setLabel("");
    setSecret("");
  };
  const change = async (entry: VaultEntry) => {
    const next = await passwordPrompt(t("keys.changeTitle"), t("keys.changeLabel"), t("keys.changeNote"));
    if (!next) return;
    try {
      await core.call("vault_set", { id: entry.id, secret: next });
      setEntries((list) => list.map((e) => (e.id === entry.id ? { ...e, updatedAt: Date.now() } : e)));
    } catch (error) {
      toast.error(t("keys.changeFailed"), describeError(error));
    }
  };
  const remove = async (entry: VaultEntry) => {
    if (!(await dangerConfirm(t("keys.delete"), t("keys.deleteVaultBody", { label: entry.label }), t("keys.delete")))) return;
    // An entry whose secret is already gone from the keychain still leaves the list.
    await core.call("vault_delete", { id: entry.id }).catch(() => {});
    setEntries((list) => list.filter((e) => e.id !== entry.id));
  };

  return (
    <section className="settings-section vault">
      <h3>{t("keys.vault")}</h3>
      <ul className="settings-list">
        {entries.length === 0 && forHosts.length === 0 && <li className="settings-empty">{t("keys.vaultEmpty")}</li>}
        {entries.map((entry) => {
          const due = rotationDue(entry.updatedAt, now);
          return (
            <li key={entry.id} className="vault-entry" data-vault-id={entry.id}>
              <div className="settings-item-text">
                <span>{entry.label}</span>
                <small>{t("keys.updatedAt", { date: new Date(entry.updatedAt).toLocaleDateString(i18n.language) })}</small>
                {due !== null && <small className="rotation-due">{t("keys.rotate", { days: due })}</small>}
              </div>
              <button type="button" onClick={() => void change(entry)}>
                {t("keys.change")}
              </button>
              <button type="button" onClick={() => void remove(entry)}>
                {t("keys.delete")}
              </button>
            </li>
          );
        })}
        {forHosts.map((held) => (
          <li key={`${held.hostId}:${held.id}`} className="vault-entry host-secret" data-vault-id={held.id} data-host-id={held.hostId}>
            <div className="settings-item-text">
              <span>{held.hostName}</span>
              <small>{t(held.kind === "password" ? "keys.hostPassword" : "keys.hostPassphrase")}</small>
              {inVault && !inVault.has(held.id) && <small className="secret-missing">{t("keys.hostSecretMissing")}</small>}
            </div>
          </li>
        ))}
      </ul>
      <form
        className="settings-add"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <input name="vaultLabel" placeholder={t("keys.vaultLabel")} value={label} onChange={(e) => setLabel(e.currentTarget.value)} />
        <input name="vaultSecret" type="password" autoComplete="off" placeholder={t("keys.vaultSecret")} value={secret} onChange={(e) => setSecret(e.currentTarget.value)} />
        <button type="submit" data-action="vault-save" disabled={!label.trim() || !secret}>
          {t("keys.vaultSave")}
        </button>
      </form>
      {secret && <small className="password-strength">{t("keys.strength", { level: t(`keys.strengthLevel.${passwordStrength(secret)}`) })}</small>}
    </section>
  );
}
