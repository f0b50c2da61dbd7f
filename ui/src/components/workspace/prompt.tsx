import { useEffect, useRef, useState } from "react";

import { t } from "../../i18n";
import { useModalStore } from "../../stores/modalStore";

interface PromptOptions {
  title: string;
  label: string;
  initial?: string;
  placeholder?: string;
  body?: string;
  password?: boolean;
}

function PromptField({ options, onChange, onEnter }: { options: PromptOptions; onChange(v: string): void; onEnter(): void }) {
  const [value, setValue] = useState(options.initial ?? "");
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  return (
    <div className="prompt">
      {options.body && <p className="prompt-body">{options.body}</p>}
      <label className="prompt-label">
        <span>{options.label}</span>
        <input
          ref={ref}
          className="prompt-input"
          type={options.password ? "password" : "text"}
          autoComplete="off"
          data-captures-shortcuts
          placeholder={options.placeholder}
          value={value}
          onChange={(e) => {
            setValue(e.target.value);
            onChange(e.target.value);
          }}
          onKeyDown={(e) => e.key === "Enter" && onEnter()}
        />
      </label>
    </div>
  );
}

// A one-field dialog; null when cancelled. The value lives only in this closure.
export function prompt(options: PromptOptions): Promise<string | null> {
  let value = options.initial ?? "";
  let id = -1;
  const store = useModalStore.getState();
  const answer = store.open({
    title: options.title,
    body: <PromptField options={options} onChange={(v) => (value = v)} onEnter={() => useModalStore.getState().close(id, "ok")} />,
    buttons: [
      { label: t("ws.menu.cancel"), value: "cancel" },
      { label: t("ws.menu.ok"), value: "ok" },
    ],
  });
  id = useModalStore.getState().modals.at(-1)!.id;
  return answer.then((v) => (v === "ok" ? value : null));
}
