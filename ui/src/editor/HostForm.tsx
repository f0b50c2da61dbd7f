import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { alertDialog, dangerConfirm } from "../components/PasswordPrompt";
import type { HostAuth, HostProfile } from "../config/defaults";
import { validateJumpChain } from "../config/jumpChain";
import { hostDisplayName } from "../connections/hostOrder";
import { EmojiPicker } from "../emoji/EmojiPicker";
import { useServices } from "../services/ServicesContext";
import { useHostStore } from "../stores/hostStore";
import { authOfType, finishHost, hostProblem, secretKindAwaiting, withoutSecret, withSecret } from "./hostDraft";
import { JumpHosts } from "./JumpHosts";
import { saveHost } from "./saveHost";
import { SecretField, storeSecret } from "./SecretField";

const AUTH_TYPES: Array<[HostAuth["type"], string]> = [
  ["key", "editor.authKey"],
  ["password", "editor.authPassword"],
  ["agent", "editor.authAgent"],
];

function validPort(text: string): number | null {
  if (!/^\d{1,5}$/.test(text.trim())) return null;
  const port = Number(text.trim());
  return port >= 1 && port <= 65535 ? port : null;
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="editor-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

// `saved` is the stored profile, or null while creating one.
export function HostForm({ saved, initial, onClose }: { saved: HostProfile | null; initial: HostProfile; onClose(): void }) {
  const { t } = useTranslation();
  const services = useServices();
  const hosts = useHostStore((s) => s.hosts);
  const [draft, setDraft] = useState(initial);
  const [tagsText, setTagsText] = useState(initial.tags.join(", "));
  // The port as typed: an emptied field stays empty while the draft keeps the last valid port.
  const [portText, setPortText] = useState(String(initial.port));
  // A secret typed into the form but not yet in the vault; it never enters the draft.
  const [typedSecret, setTypedSecret] = useState("");
  const saving = useRef(false);
  const patch = (change: Partial<HostProfile>) => setDraft((d) => ({ ...d, ...change }));
  const setAuth = (auth: HostAuth) => patch({ auth });
  const text = (key: "name" | "host" | "username" | "group" | "encoding" | "preConnectScript" | "postConnectScript" | "shellInitScript") => ({
    name: key,
    value: (draft[key] as string | undefined) ?? "",
    onChange: (e: { currentTarget: { value: string } }) => patch({ [key]: e.currentTarget.value }),
  });

  const save = async () => {
    const problem = hostProblem(draft);
    if (problem) {
      await alertDialog(t("editor.missingTitle"), t(`editor.missing.${problem}`));
      return;
    }
    const chainProblem = validateJumpChain(draft.id, draft.jumpChain, hosts);
    if (chainProblem) {
      await alertDialog(t("editor.jump"), t(`editor.chain.${chainProblem.reason}`, "hop" in chainProblem ? { hop: chainProblem.hop } : {}));
      return;
    }
    if (saving.current) return;
    saving.current = true;
    try {
      const stored = await withTypedSecret(draft);
      if (!stored) return;
      if ((await saveHost(services, saved, finishHost(stored, tagsText))) === "closed") onClose();
    } finally {
      saving.current = false;
    }
  };

  // A secret typed but not stored yet goes into the vault first; null when that failed.
  const withTypedSecret = async (host: HostProfile): Promise<HostProfile | null> => {
    const kind = secretKindAwaiting(host.auth);
    if (!typedSecret || !kind) return host;
    const id = await storeSecret(services, kind, typedSecret);
    if (!id) return null;
    const next = { ...host, auth: withSecret(host.auth, id) };
    setDraft(next);
    setTypedSecret("");
    return next;
  };

  const remove = async () => {
    if (!saved) return;
    if (!(await dangerConfirm(t("editor.deleteTitle"), t("editor.deleteBody", { name: hostDisplayName(saved) }), t("editor.delete")))) return;
    await services.workspace.deleteSavedHost(saved.id, { removeLayouts: false }).catch(() => {});
    onClose();
  };

  const auth = draft.auth;
  return (
    <form
      className="host-form"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <fieldset className="editor-section">
        <legend>{t("editor.basic")}</legend>
        <div className="editor-row">
          {/* Not a label: a click inside the open picker must not go to its button. */}
          <div className="editor-field">
            <span>{t("editor.emoji")}</span>
            <EmojiPicker value={draft.emoji ?? ""} defaultEmoji="🌐" onChange={(emoji) => patch({ emoji })} />
          </div>
          <Field label={t("editor.name")}>
            <input {...text("name")} />
          </Field>
        </div>
        <div className="editor-row">
          <Field label={t("editor.host")}>
            <input {...text("host")} autoFocus={!saved} />
          </Field>
          <Field label={t("editor.port")}>
            <input
              name="port"
              type="number"
              min={1}
              max={65535}
              value={portText}
              onChange={(e) => {
                const typed = e.currentTarget.value;
                setPortText(typed);
                const port = validPort(typed);
                if (port !== null) patch({ port });
              }}
              onBlur={() => setPortText(String(draft.port))}
            />
          </Field>
        </div>
        <div className="editor-row">
          <Field label={t("editor.username")}>
            <input {...text("username")} />
          </Field>
          <Field label={t("editor.group")}>
            <input {...text("group")} />
          </Field>
        </div>
        <Field label={t("editor.tags")}>
          <input name="tags" value={tagsText} onChange={(e) => setTagsText(e.currentTarget.value)} />
        </Field>
        <label className="editor-check">
          <input type="checkbox" name="favorite" checked={draft.favorite} onChange={(e) => patch({ favorite: e.currentTarget.checked })} />
          {t("editor.favorite")}
        </label>
      </fieldset>

      <fieldset className="editor-section">
        <legend>{t("editor.auth")}</legend>
        <Field label={t("editor.authType")}>
          <select
            name="authType"
            value={auth.type}
            onChange={(e) => {
              setTypedSecret("");
              setAuth(authOfType(auth, e.currentTarget.value as HostAuth["type"]));
            }}
          >
            {AUTH_TYPES.map(([type, label]) => (
              <option key={type} value={type}>
                {t(label)}
              </option>
            ))}
          </select>
        </Field>
        {auth.type === "key" && (
          <>
            <Field label={t("editor.keyPath")}>
              <input name="keyPath" value={auth.keyPath} placeholder="~/.ssh/id_ed25519" onChange={(e) => setAuth({ ...auth, keyPath: e.currentTarget.value })} />
            </Field>
            <SecretField services={services} kind="passphrase" storedId={auth.passphraseId} typed={typedSecret} onTyped={setTypedSecret} onStored={(id) => setAuth(withSecret(auth, id))} onRemoved={() => setAuth(withoutSecret(auth))} />
          </>
        )}
        {auth.type === "password" && (
          <>
            <SecretField services={services} kind="password" storedId={auth.passwordId} typed={typedSecret} onTyped={setTypedSecret} onStored={(id) => setAuth(withSecret(auth, id))} onRemoved={() => setAuth(withoutSecret(auth))} />
            <p className="editor-hint">{t("editor.passwordHint")}</p>
          </>
        )}
        <label className="editor-check">
          <input type="checkbox" name="agentForwarding" checked={draft.agentForwarding ?? false} onChange={(e) => patch({ agentForwarding: e.currentTarget.checked })} />
          {t("editor.agentForwarding")}
        </label>
      </fieldset>

      <JumpHosts hostId={draft.id} chain={draft.jumpChain ?? []} hosts={hosts} onChange={(jumpChain) => patch({ jumpChain })} />

      <fieldset className="editor-section">
        <legend>{t("editor.advanced")}</legend>
        <Field label={t("editor.encoding")}>
          <input {...text("encoding")} />
        </Field>
        {(["preConnectScript", "postConnectScript", "shellInitScript"] as const).map((key) => (
          <Field key={key} label={t(`editor.${key}`)}>
            <textarea rows={2} {...text(key)} />
          </Field>
        ))}
      </fieldset>

      <div className="editor-buttons">
        {saved && (
          <button type="button" className="danger" data-action="delete" onClick={() => void remove()}>
            {t("editor.delete")}
          </button>
        )}
        <button type="button" data-action="cancel" onClick={onClose}>
          {t("editor.cancel")}
        </button>
        <button type="submit" className="primary" data-action="save">
          {t("editor.save")}
        </button>
      </div>
    </form>
  );
}
