// The network page's changes to the proxy keys; each one is followed by the reconnect
// question for the live hosts it moves.
import type { Core } from "../../bridge";
import type { HostProxyRule, ProxyProfile, Settings } from "../../config/defaults";
import { t } from "../../i18n";
import { changeProxySettings } from "../../proxy/reconnectPrompt";
import { getSettings, useSettingsStore } from "../../stores/settingsStore";
import { toast } from "../../stores/toastStore";

const set = <K extends keyof Settings>(key: K, value: Settings[K]) => useSettingsStore.getState().set(key, value);
const profileName = (p: ProxyProfile) => p.name || `${p.host}:${p.port}`;

export function saveProfile(core: Core, profile: ProxyProfile): void {
  changeProxySettings(core, () => {
    const list = getSettings().proxyProfiles;
    set("proxyProfiles", list.some((p) => p.id === profile.id) ? list.map((p) => (p.id === profile.id ? profile : p)) : [...list, profile]);
  });
  toast.success(t("proxy.saved", { name: profileName(profile) }));
}

// Rules and the global choice that named the profile fall back with it.
export function deleteProfile(core: Core, profile: ProxyProfile): void {
  changeProxySettings(core, () => {
    const s = getSettings();
    set("proxyProfiles", s.proxyProfiles.filter((p) => p.id !== profile.id));
    const rules = Object.fromEntries(Object.entries(s.hostProxyRules).filter(([, rule]) => !(rule.mode === "profile" && rule.profileId === profile.id)));
    set("hostProxyRules", rules);
    if (s.globalProxyProfileId === profile.id) set("globalProxyProfileId", null);
  });
  toast.success(t("proxy.deleted", { name: profileName(profile) }));
}

export function chooseGlobalMode(core: Core, mode: Settings["globalProxyMode"], profileId?: string): void {
  const profiles = getSettings().proxyProfiles;
  if (mode === "profile" && profiles.length === 0) {
    changeProxySettings(core, () => set("globalProxyMode", "off"));
    toast.info(t("proxy.fellBack"));
    return;
  }
  if (mode !== "profile") {
    changeProxySettings(core, () => set("globalProxyMode", mode));
    return;
  }
  const chosen = profiles.find((p) => p.id === (profileId ?? getSettings().globalProxyProfileId)) ?? profiles[0];
  changeProxySettings(core, () => {
    set("globalProxyMode", "profile");
    set("globalProxyProfileId", chosen.id);
  });
  toast.success(t("proxy.applied"), `${chosen.kind.toUpperCase()} ${chosen.host}:${chosen.port}`);
}

export function chooseHostRule(core: Core, hostId: string, hostName: string, rule: HostProxyRule | null): void {
  if (rule?.mode === "profile" && !getSettings().proxyProfiles.some((p) => p.id === rule.profileId)) {
    toast.info(t("proxy.noProfiles"));
    return;
  }
  changeProxySettings(core, () => {
    const rules = { ...getSettings().hostProxyRules };
    if (rule) rules[hostId] = rule;
    else delete rules[hostId];
    set("hostProxyRules", rules);
  });
  toast.success(t(rule ? "proxy.ruleApplied" : "proxy.ruleReset", { name: hostName }));
}
