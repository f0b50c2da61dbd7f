import type { IDisposable, IParser } from "@xterm/xterm";

// The progressive keyboard protocol (flags 1, disambiguate, and 2, report event types) and
// modify-other-keys, one state per screen.
export const MAX_STACK = 32;

interface ScreenState {
  stack: number[];
  modifyOtherKeys: number;
}

const fresh = (): ScreenState => ({ stack: [], modifyOtherKeys: 0 });

export class KeyboardProtocol {
  private screens = { normal: fresh(), alternate: fresh() };
  screen: "normal" | "alternate" = "normal";

  private get state(): ScreenState {
    return this.screens[this.screen];
  }

  get flags(): number {
    return this.state.stack.at(-1) ?? 0;
  }

  get modifyOtherKeys(): number {
    return this.state.modifyOtherKeys;
  }

  reset(): void {
    this.screens = { normal: fresh(), alternate: fresh() };
  }

  // CSI ... u with the given prefix ("?", ">", "<" or "="); returns the reply to send, if any.
  handleU(prefix: string, params: number[]): string | null {
    const s = this.state;
    switch (prefix) {
      case "?":
        return `\x1b[?${this.flags}u`;
      case ">": {
        s.stack.push((params[0] ?? 0) & 3);
        if (s.stack.length > MAX_STACK) s.stack.shift();
        return null;
      }
      case "<": {
        const n = params[0] && params[0] > 0 ? params[0] : 1;
        s.stack.splice(Math.max(0, s.stack.length - n));
        return null;
      }
      case "=": {
        const flags = (params[0] ?? 0) & 3;
        const mode = params[1] ?? 1;
        if (mode < 1 || mode > 3) return null;
        const top = this.flags;
        const next = mode === 1 ? flags : mode === 2 ? top | flags : top & ~flags;
        if (s.stack.length) s.stack[s.stack.length - 1] = next;
        else s.stack.push(next);
        return null;
      }
    }
    return null;
  }

  // CSI > 4 ; level m sets the level; CSI ? 4 m asks for it; CSI > 4 n resets it.
  handleModifyOtherKeys(kind: "set" | "query" | "reset", level?: number): string | null {
    if (kind === "query") return `\x1b[>4;${this.state.modifyOtherKeys}m`;
    if (kind === "reset") this.state.modifyOtherKeys = 0;
    else this.state.modifyOtherKeys = level === 1 || level === 2 ? level : 0;
    return null;
  }

  get active(): boolean {
    return this.flags !== 0 || this.state.modifyOtherKeys !== 0;
  }
}

export interface KeyInput {
  key: string;
  code: string;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  repeat: boolean;
  type: "keydown" | "keyup";
  capsLock?: boolean;
  numLock?: boolean;
  isComposing?: boolean;
  altGraph?: boolean;
}

// Functional keys: [code, final]. Letters use "u"; the rest as the protocol lists them.
const FUNCTIONAL: Record<string, [number, string]> = {
  Enter: [13, "u"],
  Tab: [9, "u"],
  Backspace: [127, "u"],
  Escape: [27, "u"],
  ArrowUp: [1, "A"],
  ArrowDown: [1, "B"],
  ArrowRight: [1, "C"],
  ArrowLeft: [1, "D"],
  Home: [1, "H"],
  End: [1, "F"],
  Insert: [2, "~"],
  Delete: [3, "~"],
  PageUp: [5, "~"],
  PageDown: [6, "~"],
  F1: [1, "P"],
  F2: [1, "Q"],
  F3: [13, "~"],
  F4: [1, "S"],
  F5: [15, "~"],
  F6: [17, "~"],
  F7: [18, "~"],
  F8: [19, "~"],
  F9: [20, "~"],
  F10: [21, "~"],
  F11: [23, "~"],
  F12: [24, "~"],
  CapsLock: [57358, "u"],
  ScrollLock: [57359, "u"],
  NumLock: [57360, "u"],
  PrintScreen: [57361, "u"],
  Pause: [57362, "u"],
  ContextMenu: [57363, "u"],
};
for (let n = 13; n <= 35; n++) FUNCTIONAL[`F${n}`] = [57376 + n - 13, "u"];

const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "OS", "Super", "Hyper"]);

// The bytes for a key event while the protocol applies, or null to leave the key to the
// emulator (also for releases it does not report).
export function encodeKey(protocol: KeyboardProtocol, e: KeyInput): string | null {
  if (!protocol.active || e.isComposing || e.altGraph || MODIFIER_KEYS.has(e.key)) return null;
  const flags = protocol.flags;
  let modifiers = (e.shiftKey ? 1 : 0) + (e.altKey ? 2 : 0) + (e.ctrlKey ? 4 : 0) + (e.metaKey ? 8 : 0);
  if (flags) modifiers += (e.capsLock ? 64 : 0) + (e.numLock ? 128 : 0);
  const functional = FUNCTIONAL[e.key];
  const character = !functional && [...e.key].length === 1 ? e.key : null;
  if (!functional && character === null) return null;
  const reportEvents = (flags & 2) !== 0;
  if (e.type === "keyup" && !reportEvents) return null;
  const event = e.type === "keyup" ? 3 : e.repeat ? 2 : 1;

  if (flags) {
    // Plain text without modifiers is still typed as text.
    if (character !== null && modifiers === 0 && event !== 3) return null;
    if (functional && modifiers === 0 && event === 1 && ["Enter", "Tab", "Backspace"].includes(e.key) && !reportEvents) return null;
    const code = functional ? functional[0] : (character!.toLowerCase().codePointAt(0) ?? 0);
    const final = functional ? functional[1] : "u";
    const suffix = reportEvents && event !== 1 ? `:${event}` : "";
    if (modifiers === 0 && !suffix) return final === "u" || final === "~" ? `\x1b[${code}${final}` : `\x1b[${final}`;
    const lead = code === 1 && final !== "u" && final !== "~" ? "1" : String(code);
    return `\x1b[${lead};${modifiers + 1}${suffix}${final}`;
  }

  // modify-other-keys without flags: only presses, only keys with modifiers.
  if (e.type === "keyup" || modifiers === 0) return null;
  const level = protocol.modifyOtherKeys;
  if (character !== null) {
    if (level === 1 && !e.altKey && !e.metaKey) return null;
    // Shift alone on a printable character is ordinary typing.
    if (modifiers === 1) return null;
    return `\x1b[27;${modifiers + 1};${character.codePointAt(0)}~`;
  }
  const [code] = functional!;
  if (level === 1 && !e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey) return null;
  if (functional![1] !== "u") return null;
  return `\x1b[27;${modifiers + 1};${code}~`;
}

// Reads the protocol's sequences from the emulator's parser; replies go to the program. The
// resets are only watched: the emulator still performs them.
// Replayed output (backlog, restored history) still moves the state, so that a program that
// is still running keeps its keys; but only live output is answered: a query answered from
// the backlog would arrive as typed input at whatever runs now.
export function registerKeyboardProtocol(
  parser: IParser,
  protocol: KeyboardProtocol,
  reply: (text: string) => void,
  isLive: () => boolean,
): IDisposable[] {
  const first = (params: (number | number[])[], i: number) => {
    const p = params[i];
    return Array.isArray(p) ? p[0] : p;
  };
  const answer = (text: string | null) => {
    if (text && isLive()) reply(text);
    return true;
  };
  const list: IDisposable[] = ["?", ">", "<", "="].map((prefix) =>
    parser.registerCsiHandler({ prefix, final: "u" }, (params) => answer(protocol.handleU(prefix, params.map((_, i) => first(params, i) ?? 0)))),
  );
  list.push(
    parser.registerCsiHandler({ prefix: ">", final: "m" }, (params) =>
      first(params, 0) === 4 ? answer(protocol.handleModifyOtherKeys("set", params.length > 1 ? first(params, 1) : 0)) : false,
    ),
    parser.registerCsiHandler({ prefix: "?", final: "m" }, (params) => (first(params, 0) === 4 ? answer(protocol.handleModifyOtherKeys("query")) : false)),
    parser.registerCsiHandler({ prefix: ">", final: "n" }, (params) => (first(params, 0) === 4 ? answer(protocol.handleModifyOtherKeys("reset")) : false)),
    parser.registerEscHandler({ final: "c" }, () => (protocol.reset(), false)),
    parser.registerCsiHandler({ intermediates: "!", final: "p" }, () => (protocol.reset(), false)),
  );
  return list;
}
