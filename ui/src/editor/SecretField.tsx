import { useTranslation } from "react-i18next";

import { passwordPrompt } from "../components/PasswordPrompt";
import { secretId } from "../config/ids";
import { describeError, t as text } from "../i18n";
import type { Services } from "../services/services";
import { toast } from "../stores/toastStore";
import { maskSecretId } from "./hostDraft";

export type SecretKind = "password" | "passphrase";

// Puts the secret into the vault under a new id: the id, or null once the user has been told
// why not. The secret itself goes nowhere else.
export async function storeSecret(services: Services, kind: SecretKind, secret: string): Promise<string | null> {
  const id = secretId(kind);
  try {
    await services.core.call("vault_set", { id, secret });
    return id;
  } catch (error) {
    toast.error(text("editor.vaultFailed"), describeError(error));
    return null;
  }
}

// The vault takes the secret; the form only ever holds its id. Until one is stored, the secret
// can be typed here (the form stores it when it is saved) or given through the prompt.
export function SecretField({
  services,
  kind,
  storedId,
  typed,
  onTyped,
  onStored,
  onRemoved,
}: {
  services: Services;
  kind: SecretKind;
  storedId?: string;
  typed: string;
  onTyped(text: string): void;
  onStored(id: string): void;
  onRemoved(): void;
}) {
  const { t } = useTranslation();
  const label = t(kind === "password" ? "editor.passwordLabel" : "editor.passphraseLabel");
  const store = async () => {
    const secret = typed || (await passwordPrompt(t("editor.secretPrompt", { label }), label, t("editor.secretPromptBody")));
    if (!secret) return;
    const id = await storeSecret(services, kind, secret);
    if (!id) return;
    onTyped("");
    onStored(id);
  };
  if (storedId)
    return (
      <div className="secret-field" data-secret={kind}>
        <span className="secret-id">{t("editor.storedSecret", { id: maskSecretId(storedId) })}</span>
        <button type="button" data-action="remove-secret" onClick={onRemoved}>
          {t("editor.removeSecret")}
        </button>
      </div>
    );
  return (
    <div className="secret-field" data-secret={kind}>
      <label className="editor-field secret-entry">
        <span>{t(kind === "password" ? "editor.passwordField" : "editor.passphraseField")}</span>
        <input type="password" name={kind} autoComplete="new-password" placeholder={t("editor.secretPrompt", { label })} value={typed} onChange={(e) => onTyped(e.currentTarget.value)} />
      </label>
      <button type="button" data-action="store-secret" onClick={() => void store()}>
        {t("editor.storeSecret")}
      </button>
    </div>
  );
}
