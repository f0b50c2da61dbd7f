import { useEffect, useRef } from "react";

import { t } from "../i18n";
import { useModalStore } from "../stores/modalStore";

function PromptBody({ label, note, onInput }: { label: string; note?: string; onInput(value: string): void }) {
  const input = useRef<HTMLInputElement>(null);
  // After the dialog's own focus on its primary button: typing goes to the field.
  useEffect(() => input.current?.focus(), []);
  return (
    <label className="prompt-field">
      <span>{label}</span>
      <input
        ref={input}
        type="password"
        name="secret"
        autoComplete="off"
        onChange={(e) => onInput(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          const shown = useModalStore.getState().modals[0];
          if (shown) useModalStore.getState().close(shown.id, "ok");
        }}
      />
      {note && <small>{note}</small>}
    </label>
  );
}

// A secret typed into a dialog; null when it was cancelled. The text lives only in this call.
export function passwordPrompt(title: string, label: string, note?: string): Promise<string | null> {
  let value = "";
  return useModalStore
    .getState()
    .open({
      title,
      body: <PromptBody label={label} note={note} onInput={(v) => (value = v)} />,
      buttons: [
        { label: t("editor.cancel"), value: "cancel" },
        { label: t("editor.ok"), value: "ok", primary: true },
      ],
    })
    .then((answer) => (answer === "ok" ? value : null));
}

export function alertDialog(title: string, body: string): Promise<unknown> {
  return useModalStore.getState().open({ title, body, buttons: [{ label: t("editor.ok"), value: "ok", primary: true }] });
}

export function dangerConfirm(title: string, body: string, action: string): Promise<boolean> {
  return useModalStore
    .getState()
    .open({
      title,
      body,
      buttons: [
        { label: t("editor.cancel"), value: "cancel" },
        { label: action, value: "ok", danger: true },
      ],
    })
    .then((answer) => answer === "ok");
}
