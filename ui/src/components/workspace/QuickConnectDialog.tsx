import { useEffect, useRef, useState } from "react";

import { t } from "../../i18n";
import { useModalStore } from "../../stores/modalStore";
import { useViewStore } from "../../stores/viewStore";
import { parseQuickTarget, quickTargetLabel, type QuickTarget } from "../../workspace/quickTarget";
import type { WorkspaceOps } from "../../workspace/tabs";
import { prompt } from "./prompt";

function QuickConnectForm({ onConnect, onCancel }: { onConnect(target: QuickTarget): void; onCancel(): void }) {
  const [text, setText] = useState("");
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => ref.current?.focus(), []);
  const target = parseQuickTarget(text);
  const submit = () => target && onConnect(target);
  return (
    <div className="quick-connect">
      <input
        ref={ref}
        className="quick-target"
        data-captures-shortcuts
        placeholder={t("ws.quick.placeholder")}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && submit()}
      />
      {text && !target && <p className="form-error">{t("ws.quick.invalid")}</p>}
      <div className="modal-buttons">
        <button type="button" onClick={onCancel}>
          {t("ws.menu.cancel")}
        </button>
        <button type="button" className="primary quick-connect-go" disabled={!target} onClick={submit}>
          {t("ws.quick.connect")}
        </button>
      </div>
    </div>
  );
}

// The target, then a password that stays in memory; success shows the terminals.
export async function openQuickConnectDialog(ops: WorkspaceOps): Promise<void> {
  let id = -1;
  let chosen: QuickTarget | null = null;
  const close = (value: string | null) => useModalStore.getState().close(id, value);
  const answer = useModalStore.getState().open({
    title: t("ws.quick.title"),
    body: (
      <QuickConnectForm
        onConnect={(target) => {
          chosen = target;
          close("connect");
        }}
        onCancel={() => close(null)}
      />
    ),
    buttons: [],
  });
  id = useModalStore.getState().modals.at(-1)!.id;
  if ((await answer) !== "connect" || !chosen) return;
  await connectQuickTarget(ops, chosen);
}

// The password for a parsed target (from the dialog or the palette), then the connection.
export async function connectQuickTarget(ops: WorkspaceOps, target: QuickTarget): Promise<void> {
  const shown = quickTargetLabel(target);
  const password = await prompt({
    title: t("ws.quick.passwordTitle", { target: shown }),
    body: t("ws.quick.passwordBody"),
    label: t("ws.quick.passwordLabel"),
    placeholder: t("ws.quick.passwordPlaceholder"),
    password: true,
  });
  if (password === null) return;
  if (await ops.openQuickConnect(target, password)) useViewStore.getState().show("terminals");
}
