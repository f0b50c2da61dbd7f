import { useTranslation } from "react-i18next";

import { passwordPrompt } from "../components/PasswordPrompt";
import { secretId } from "../config/ids";
import { describeError } from "../i18n";
import type { Services } from "../services/services";
import { toast } from "../stores/toastStore";
import { maskSecretId } from "./hostDraft";

// The vault takes the secret; the form only ever holds its id.
export function SecretField({ services, kind, storedId, onStored, onRemoved }: { services: Services; kind: "password" | "passphrase"; storedId?: string; onStored(id: string): void; onRemoved(): void }) {
  const { t } = useTranslation();
  const store = async () => {
    const label = t(kind === "password" ? "editor.passwordLabel" : "editor.passphraseLabel");
    const secret = await passwordPrompt(t("editor.secretPrompt", { label }), label, t("editor.secretPromptBody"));
    if (!secret) return;
    const id = secretId(kind);
    try {
      await services.core.call("vault_set", { id, secret });
      onStored(id);
    } catch (error) {
      toast.error(t("editor.vaultFailed"), describeError(error));
    }
  };
  return (
    <div className="secret-field" data-secret={kind}>
      {storedId ? (
        <>
          <span className="secret-id">{t("editor.storedSecret", { id: maskSecretId(storedId) })}</span>
          <button type="button" data-action="remove-secret" onClick={onRemoved}>
            {t("editor.removeSecret")}
          </button>
        </>
      ) : (
        <button type="button" data-action="store-secret" onClick={() => void store()}>
          {t("editor.storeSecret")}
        </button>
      )}
    </div>
  );
}
