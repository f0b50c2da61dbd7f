// Which risks a pasted text carries: it may run at once, raise privileges or change the
// terminal's state.
export type PasteRisk = "multiline" | "privileged" | "control";

const MULTILINE = /[\r\n\u2028\u2029]/;
// A C0 control other than tab, LF and CR, a C1 control, or a bidirectional override/isolate.
const CONTROL = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]/;
// The privileged word as a command: at the start of the text or after a command separator,
// possibly with a path in front ("/usr/bin/sudo"), and followed by a blank or the end.
const PRIVILEGED = /(?:^|[\n\r;&|(`]|\$\()\s*(?:[^\s;&|()`'"]*\/)?(?:sudo|doas|su|pkexec|runas)(?=\s|$|[;&|)])/i;

export function classifyPaste(text: string): PasteRisk[] {
  const risks: PasteRisk[] = [];
  if (MULTILINE.test(text)) risks.push("multiline");
  if (PRIVILEGED.test(text)) risks.push("privileged");
  if (CONTROL.test(text)) risks.push("control");
  return risks;
}

export const PREVIEW_LIMIT = 2000;

// The first 2000 characters with control characters and CR shown as \uXXXX (line feeds and
// tabs stay), and "…" on a line of its own when there is more.
export function pastePreview(text: string): string {
  const head = text.slice(0, PREVIEW_LIMIT).replace(/[\x00-\x08\x0b-\x1f\x7f-\x9f\u202a-\u202e\u2066-\u2069]/g, (c) =>
    "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"),
  );
  return text.length > PREVIEW_LIMIT ? head + "\n…" : head;
}

// The bracketed-paste start and end markers, 7-bit and 8-bit. A pasted end marker would close
// the bracket early and let the rest run as typed; a start marker would hide the next real
// end from a shell that counts them.
const PASTE_BRACKET = /(?:\x1b\[|\x9b)20[01]~/g;

// The text without any paste bracket, also those that removing one would put together.
export function stripPasteBrackets(text: string): string {
  let previous: string;
  do {
    previous = text;
    text = text.replace(PASTE_BRACKET, "");
  } while (text !== previous);
  return text;
}
