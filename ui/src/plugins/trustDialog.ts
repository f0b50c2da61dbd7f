// The questions asked before plugin code may run: trust for a manifest, and the unsigned-package
// question that comes before installing anything whose signature could not be checked.
import { t } from "../i18n";
import { useModalStore } from "../stores/modalStore";
import { declaresNative, type PluginManifest } from "./manifest";

const CONTRIBUTION_NAMES = ["views", "commands", "settingsSections", "themes", "trayItems"] as const;

export function contributesSummary(m: PluginManifest): string {
  const parts = CONTRIBUTION_NAMES.flatMap((kind) => {
    const count = m.contributes?.[kind];
    return typeof count === "number" && count > 0 ? [t(`plugins.contributes.${kind}`, { count })] : [];
  });
  return parts.length > 0 ? parts.join("、") : t("plugins.trust.none");
}

export function trustQuestion(m: PluginManifest): { title: string; body: string; danger: boolean; ok: string } {
  if (declaresNative(m)) {
    const caps = (m.capabilities ?? []).flatMap((c) => (c === "process" || c === "sidecar" ? [t(`plugins.trust.${c}`)] : []));
    return { title: t("plugins.trust.nativeTitle", { name: m.name }), body: t("plugins.trust.nativeBody", { caps: caps.join("、") }), danger: true, ok: t("plugins.trust.grant") };
  }
  return { title: t("plugins.trust.plainTitle", { name: m.name }), body: t("plugins.trust.plainBody", { contributes: contributesSummary(m) }), danger: false, ok: t("plugins.trust.trust") };
}

async function ask(title: string, body: string, ok: string, danger: boolean): Promise<boolean> {
  const answer = await useModalStore.getState().open({
    title,
    body,
    focus: "dialog",
    buttons: [
      { label: t("plugins.cancel"), value: "cancel" },
      { label: ok, value: "ok", primary: !danger, danger },
    ],
  });
  return answer === "ok";
}

// Consent returns the grant to store: the manifest's capability list.
export async function askTrust(m: PluginManifest): Promise<string[] | null> {
  const q = trustQuestion(m);
  return (await ask(q.title, q.body, q.ok, q.danger)) ? [...(m.capabilities ?? [])] : null;
}

export function askUnsigned(name: string, url: string): Promise<boolean> {
  return ask(t("plugins.trust.unsignedTitle", { name }), t("plugins.trust.unsignedBody", { url }), t("plugins.trust.install"), true);
}
