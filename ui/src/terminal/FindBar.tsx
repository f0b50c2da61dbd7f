import { useState } from "react";
import { useTranslation } from "react-i18next";

import type { TerminalSession } from "./session/terminalSession";

// The find bar of one terminal: Enter finds the next match, Shift+Enter the previous one,
// Escape closes it and gives the terminal its focus back.
export function FindBar({ session, onClose }: { session: TerminalSession; onClose(): void }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [missed, setMissed] = useState(false);
  const step = (value: string, backwards: boolean) => setMissed(value !== "" && !session.find(value, backwards));
  const close = () => {
    session.find("");
    onClose();
    session.focus();
  };
  return (
    <div className="terminal-find" role="search" data-captures-shortcuts="">
      <input
        autoFocus
        className={missed ? "no-match" : undefined}
        placeholder={t("terminalView.find.placeholder")}
        aria-label={t("terminalView.find.placeholder")}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          step(e.target.value, false);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") step(text, e.shiftKey);
          else if (e.key === "Escape") close();
          else return;
          e.preventDefault();
          e.stopPropagation();
        }}
      />
      {missed && <span className="terminal-find-none">{t("terminalView.find.none")}</span>}
      <button type="button" title={t("terminalView.find.previous")} aria-label={t("terminalView.find.previous")} onClick={() => step(text, true)}>
        ↑
      </button>
      <button type="button" title={t("terminalView.find.next")} aria-label={t("terminalView.find.next")} onClick={() => step(text, false)}>
        ↓
      </button>
      <button type="button" className="terminal-find-close" title={t("terminalView.find.close")} aria-label={t("terminalView.find.close")} onClick={close}>
        ✕
      </button>
    </div>
  );
}
