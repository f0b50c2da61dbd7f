import { useClipboardConsentStore, type ClipboardDecision } from "./clipboardConsent";

// OSC 52: "targets;base64". Only writes are honoured; a "?" (read) request is dropped so no
// program can read the clipboard through the terminal.
export const MAX_CLIPBOARD_BASE64 = 1_048_576;

export function parseClipboardRequest(data: string): string | null {
  const split = data.indexOf(";");
  if (split < 0) return null;
  const targets = data.slice(0, split);
  const payload = data.slice(split + 1);
  if (!/^[cps0-7]*$/.test(targets)) return null;
  if (payload === "?" || payload.length > MAX_CLIPBOARD_BASE64) return null;
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(payload) || payload.length % 4 === 1) return null;
  let bytes: Uint8Array;
  try {
    const binary = atob(payload);
    bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

// Output of local panes may write the clipboard; a remote (SSH or serial) pane asks its user
// once and the answer holds for the pane's life. Questions for the same pane wait for the
// first answer instead of opening a second dialog.
export class ClipboardPolicy {
  constructor(
    private readonly paneId: string,
    private readonly remote: boolean,
    private readonly ask: () => Promise<ClipboardDecision>,
  ) {}

  async mayWrite(): Promise<boolean> {
    if (!this.remote) return true;
    return (await useClipboardConsentStore.getState().answerFor(this.paneId, this.ask)) === "allow";
  }
}
