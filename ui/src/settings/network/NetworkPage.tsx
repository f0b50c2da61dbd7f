import { useState } from "react";
import { useTranslation } from "react-i18next";

import { dangerConfirm } from "../../components/PasswordPrompt";
import type { HostProxyRule, ProxyProfile, Settings } from "../../config/defaults";
import { hostDisplayName } from "../../connections/hostOrder";
import { systemStateText } from "../../proxy/effectiveProxy";
import { useSystemProxyStore } from "../../proxy/systemProxyStore";
import { useServices } from "../../services/ServicesContext";
import { useHostStore } from "../../stores/hostStore";
import { useSettingsStore } from "../../stores/settingsStore";
import "../settingsPages.css";
import { newProxyProfile, ProxyProfileForm } from "./ProxyProfileForm";
import { chooseGlobalMode, chooseHostRule, deleteProfile, saveProfile } from "./proxySettingsOps";

const MODES: Array<Settings["globalProxyMode"]> = ["off", "system", "profile"];

const ruleValue = (rule: HostProxyRule | undefined) => (!rule ? "follow" : rule.mode === "off" ? "off" : `profile:${rule.profileId}`);
const ruleOf = (value: string): HostProxyRule | null => (value === "follow" ? null : value === "off" ? { mode: "off" } : { mode: "profile", profileId: value.slice("profile:".length) });

export default function NetworkPage() {
  const { t } = useTranslation();
  const { core } = useServices();
  const settings = useSettingsStore((s) => s.settings);
  const hosts = useHostStore((s) => s.hosts);
  const snapshot = useSystemProxyStore((s) => s.snapshot);
  const [editing, setEditing] = useState<{ profile: ProxyProfile; isNew: boolean } | null>(null);
  const profiles = settings.proxyProfiles;
  const label = (p: ProxyProfile) => p.name || `${p.host}:${p.port}`;

  const remove = async (profile: ProxyProfile) => {
    if (await dangerConfirm(t("proxy.delete"), t("proxy.deleteBody", { name: label(profile) }), t("proxy.delete"))) deleteProfile(core, profile);
  };

  return (
    <div className="settings-page network-page">
      <section className="settings-section">
        <h3>{t("proxy.system.label")}</h3>
        <p className="system-proxy-state">{systemStateText(snapshot, t)}</p>
      </section>

      <section className="settings-section">
        <h3>{t("proxy.global")}</h3>
        <div className="settings-row">
          <select name="globalProxyMode" value={settings.globalProxyMode} onChange={(e) => chooseGlobalMode(core, e.currentTarget.value as Settings["globalProxyMode"])}>
            {MODES.map((mode) => (
              <option key={mode} value={mode}>
                {t(`proxy.mode.${mode}`)}
              </option>
            ))}
          </select>
          {settings.globalProxyMode === "profile" && (
            <select name="globalProxyProfile" value={settings.globalProxyProfileId ?? ""} onChange={(e) => chooseGlobalMode(core, "profile", e.currentTarget.value)}>
              {profiles.map((p) => (
                <option key={p.id} value={p.id}>
                  {label(p)}
                </option>
              ))}
            </select>
          )}
        </div>
      </section>

      <section className="settings-section proxy-profiles">
        <h3>
          {t("proxy.profiles")}
          <button type="button" data-action="new-proxy" onClick={() => setEditing({ profile: newProxyProfile(), isNew: true })}>
            {t("proxy.newProfile")}
          </button>
        </h3>
        <ul className="settings-list">
          {profiles.length === 0 && <li className="settings-empty">{t("proxy.noProfiles")}</li>}
          {profiles.map((p) => (
            <li key={p.id} className="proxy-profile" data-proxy-id={p.id}>
              <div className="settings-item-text">
                <span>{label(p)}</span>
                <small>
                  {p.kind === "socks5" ? "SOCKS5" : "HTTP CONNECT"} {p.host}:{p.port}
                  {p.username ? ` · ${p.username}` : ""}
                </small>
              </div>
              <button type="button" onClick={() => setEditing({ profile: p, isNew: false })}>
                {t("proxy.edit")}
              </button>
              <button type="button" onClick={() => void remove(p)}>
                {t("proxy.delete")}
              </button>
            </li>
          ))}
        </ul>
        {editing && (
          <ProxyProfileForm
            key={editing.profile.id}
            initial={editing.profile}
            isNew={editing.isNew}
            onCancel={() => setEditing(null)}
            onSave={(profile) => {
              saveProfile(core, profile);
              setEditing(null);
            }}
          />
        )}
      </section>

      <section className="settings-section host-proxy-rules">
        <h3>{t("proxy.hostRules")}</h3>
        <ul className="settings-list">
          {hosts.length === 0 && <li className="settings-empty">{t("proxy.noHosts")}</li>}
          {hosts.map((h) => (
            <li key={h.id} data-host-id={h.id}>
              <span className="settings-item-text">{hostDisplayName(h)}</span>
              <select value={ruleValue(settings.hostProxyRules[h.id])} onChange={(e) => chooseHostRule(core, h.id, hostDisplayName(h), ruleOf(e.currentTarget.value))}>
                <option value="follow">{t("proxy.rule.follow")}</option>
                <option value="off">{t("proxy.rule.off")}</option>
                <optgroup label={t("proxy.rule.profile")}>
                  {profiles.map((p) => (
                    <option key={p.id} value={`profile:${p.id}`}>
                      {label(p)}
                    </option>
                  ))}
                </optgroup>
              </select>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
