import type { Terminal } from "@xterm/xterm";
import { createElement } from "react";

import type { Core } from "../../bridge";
import { t } from "../../i18n";
import { confirmDialog } from "../../stores/modalStore";
import { getSettings } from "../../stores/settingsStore";
import { toast } from "../../stores/toastStore";
import { editableText, type FreeTypingSession } from "../freeTyping";
import { classifyPaste, pastePreview, stripPasteBrackets } from "../pasteGuard";
import type { CommandLine } from "./commandLine";

// Copy and paste of one pane: pasted text passes the guard and may replace a selection of
// the command line; one paste at a time.
export class TerminalClipboard {
  private pasting = false;

  constructor(
    private readonly core: Pick<Core, "call">,
    private readonly term: Terminal,
    private readonly commandLine: CommandLine,
    private readonly freeTyping: FreeTypingSession,
  ) {}

  write(text: string): Promise<unknown> {
    return this.core.call("write_clipboard_text", { text }).catch((error) => {
      console.error("clipboard:", error);
      toast.error(t("terminalView.clipboard.writeFailed"));
    });
  }

  async copySelection(): Promise<void> {
    if (this.term.hasSelection()) await this.write(this.term.getSelection());
  }

  async pasteClipboard(): Promise<void> {
    let text: string;
    try {
      text = await this.core.call("read_clipboard_text");
    } catch (error) {
      console.error("clipboard:", error);
      toast.error(t("terminalView.clipboard.pasteFailed"));
      return;
    }
    await this.paste(text ?? "");
  }

  async paste(pasted: string): Promise<void> {
    const { term, commandLine } = this;
    // Whatever the screen and its modes are now, they can change before the shell reads
    // the text; so the markers go in every mode.
    const text = stripPasteBrackets(pasted);
    if (this.pasting || !text) return;
    this.pasting = true;
    try {
      if (!(await this.confirmed(text))) {
        term.focus();
        return;
      }
      // A selection inside the command line is replaced by the pasted text.
      const range = term.hasSelection() && commandLine.editable() ? commandLine.selectionRange() : null;
      const bracketed = term.modes.bracketedPasteMode;
      if (range && editableText(text, bracketed)) {
        term.clearSelection();
        await this.freeTyping.replace(range[0], range[1], text, bracketed).catch(() => {});
      } else {
        term.paste(text);
      }
      term.focus();
    } finally {
      this.pasting = false;
    }
  }

  private async confirmed(text: string): Promise<boolean> {
    const { term, commandLine } = this;
    if (!getSettings().confirmBeforePaste || !commandLine.shellPane) return true;
    if (term.buffer.active.type !== "normal" || commandLine.mouseTracked()) return true;
    const risks = classifyPaste(text);
    if (risks.length === 0) return true;
    const body = [t("terminalView.paste.intro"), ...risks.map((r) => t(`terminalView.paste.${r}`))].join("\n");
    return confirmDialog(
      t("terminalView.paste.title"),
      pasteConfirmBody(body, pastePreview(text)),
      t("terminalView.paste.confirm"),
      t("terminalView.paste.cancel"),
    );
  }
}

// The dialog's body: the reasons, then the text as it would be pasted.
function pasteConfirmBody(reasons: string, preview: string) {
  return createElement(
    "div",
    { className: "paste-confirm" },
    createElement("p", { style: { whiteSpace: "pre-line" } }, reasons),
    createElement("pre", { className: "paste-preview", "data-paste-preview": "" }, preview),
  );
}
