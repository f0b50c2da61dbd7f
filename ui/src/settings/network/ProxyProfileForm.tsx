import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import type { ProxyProfile } from "../../config/defaults";
import { newId } from "../../config/ids";
import { describeError } from "../../i18n";
import { profileProblem } from "../../proxy/effectiveProxy";
import { useServices } from "../../services/ServicesContext";
import { toast } from "../../stores/toastStore";

function ProxyField({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="proxy-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

export const newProxyProfile = (): ProxyProfile => ({ id: newId(), name: "", kind: "http", host: "", port: 8080, username: "" });

// A typed password goes to the vault; the profile keeps its id only.
export function ProxyProfileForm({ initial, isNew, onSave, onCancel }: { initial: ProxyProfile; isNew: boolean; onSave(profile: ProxyProfile): void; onCancel(): void }) {
  const { t } = useTranslation();
  const { core } = useServices();
  const [profile, setProfile] = useState(initial);
  const [portText, setPortText] = useState(String(initial.port));
  const [password, setPassword] = useState("");
  const patch = (change: Partial<ProxyProfile>) => setProfile((p) => ({ ...p, ...change }));
  const port = /^\d+$/.test(portText.trim()) ? Number(portText.trim()) : NaN;
  const problem = profileProblem({ host: profile.host, port });

  const save = async () => {
    if (problem) return;
    let passwordId = profile.passwordId;
    if (password) {
      passwordId = passwordId ?? `proxy-${newId()}`;
      try {
        await core.call("vault_set", { id: passwordId, secret: password });
      } catch (error) {
        toast.error(t("keys.vaultFailed"), describeError(error));
        return;
      }
    }
    const saved: ProxyProfile = { ...profile, name: profile.name.trim(), host: profile.host.trim(), port, username: profile.username?.trim() ?? "" };
    if (passwordId) saved.passwordId = passwordId;
    onSave(saved);
  };

  return (
    <form
      className="proxy-profile-form settings-section"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <h3>{t(isNew ? "proxy.newProfile" : "proxy.editProfile")}</h3>
      <div className="settings-row">
        <ProxyField label={t("proxy.name")}>
          <input name="proxyName" value={profile.name} onChange={(e) => patch({ name: e.currentTarget.value })} />
        </ProxyField>
        <ProxyField label={t("proxy.kind")}>
          <select name="proxyKind" value={profile.kind} onChange={(e) => patch({ kind: e.currentTarget.value as ProxyProfile["kind"] })}>
            <option value="http">HTTP CONNECT</option>
            <option value="socks5">SOCKS5</option>
          </select>
        </ProxyField>
      </div>
      <div className="settings-row">
        <ProxyField label={t("proxy.host")}>
          <input name="proxyHost" value={profile.host} onChange={(e) => patch({ host: e.currentTarget.value })} />
        </ProxyField>
        <ProxyField label={t("proxy.port")}>
          <input name="proxyPort" inputMode="numeric" value={portText} onChange={(e) => setPortText(e.currentTarget.value)} />
        </ProxyField>
      </div>
      <div className="settings-row">
        <ProxyField label={t("proxy.username")}>
          <input name="proxyUsername" value={profile.username ?? ""} onChange={(e) => patch({ username: e.currentTarget.value })} />
        </ProxyField>
        <ProxyField label={t("proxy.password")}>
          <input
            name="proxyPassword"
            type="password"
            autoComplete="off"
            placeholder={profile.passwordId ? t("proxy.passwordStored") : undefined}
            value={password}
            onChange={(e) => setPassword(e.currentTarget.value)}
          />
        </ProxyField>
      </div>
      {problem && <p className="settings-error">{t(problem === "host" ? "proxy.needHost" : "proxy.badPort")}</p>}
      <div className="settings-row">
        <button type="button" onClick={onCancel}>
          {t("proxy.cancel")}
        </button>
        <button type="submit" className="primary" data-action="proxy-save" disabled={problem !== null}>
          {t("proxy.save")}
        </button>
      </div>
    </form>
  );
}
