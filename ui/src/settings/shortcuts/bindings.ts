// Custom key bindings as the shortcuts page edits them: the normal form bindings are compared
// in, conflicts with the built-in and other custom bindings, the capture of a key press and
// the label of what is pressed here.
import { DEFAULT_BINDINGS, pressedChord } from "../../startup/shortcuts";

export interface Binding {
  action: string;
  binding: string;
}

// The nine built-in rows the page lists; the space row stands for Cmd+1 to Cmd+9.
export const BUILTIN_ROWS: Binding[] = [
  ...DEFAULT_BINDINGS.filter((b) => !/^space-[2-9]$/.test(b.action)).map((b) => (b.action === "space-1" ? { action: "space-1", binding: "Cmd+1…9" } : b)),
];

const MODIFIER_WORDS: Record<string, "cmd" | "shift" | "alt"> = {
  cmd: "cmd",
  ctrl: "cmd",
  control: "cmd",
  meta: "cmd",
  alt: "alt",
  option: "alt",
  shift: "shift",
};

// Blanks removed, lower case, leading modifiers read as cmd/shift/alt and written in that
// order, then the key.
export function normalBinding(binding: string): string {
  const parts = binding.replace(/\s+/g, "").toLowerCase().split("+");
  const mods = new Set<string>();
  while (parts.length > 1 && MODIFIER_WORDS[parts[0]]) mods.add(MODIFIER_WORDS[parts.shift()!]);
  const ordered = (["cmd", "shift", "alt"] as const).filter((m) => mods.has(m));
  return [...ordered, parts.join("+")].join("+");
}

// Every built-in binding, one per space key as well.
const BUILTIN_NORMAL = DEFAULT_BINDINGS.map((b) => ({ action: b.action, normal: normalBinding(b.binding) }));

// The actions other than `action` that use the binding, built-in first; what the custom list
// shows beside a conflicting entry.
export function conflictingActions(entry: Binding, custom: Binding[]): string[] {
  const normal = normalBinding(entry.binding);
  const actions = [
    ...BUILTIN_NORMAL.filter((b) => b.normal === normal && b.action !== entry.action).map((b) => b.action),
    ...custom.filter((c) => c !== entry && c.action !== entry.action && normalBinding(c.binding) === normal).map((c) => c.action),
  ];
  return [...new Set(actions)];
}

// A captured binding may not take a combination any binding already has, whatever its action.
export function bindingTakenBy(binding: string, custom: Binding[]): string | null {
  const normal = normalBinding(binding);
  return BUILTIN_NORMAL.find((b) => b.normal === normal)?.action ?? custom.find((c) => normalBinding(c.binding) === normal)?.action ?? null;
}

const LONE_MODIFIERS = new Set(["Control", "Shift", "Alt", "Meta", "AltGraph", "CapsLock", "OS", "Super", "Hyper"]);

interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

function keyName(event: KeyPress): string {
  if (event.code && /^Key[A-Z]$/.test(event.code)) return event.code.slice(3);
  if (event.code && /^Digit\d$/.test(event.code)) return event.code.slice(5);
  return event.key.length === 1 ? event.key.toUpperCase() : event.key;
}

// The stored form of a press. Here the application's Cmd is pressed as Ctrl+Shift and its
// Cmd+Shift as Ctrl+Alt, so those presses are written back in the "Cmd+…" form the bindings
// keep; null for a lone modifier.
export function captureBinding(event: KeyPress): string | null {
  if (LONE_MODIFIERS.has(event.key)) return null;
  const key = keyName(event);
  const command = event.ctrlKey || event.metaKey;
  const parts: string[] = [];
  if (command && event.shiftKey && !event.altKey) parts.push("Cmd");
  else if (command && event.altKey && !event.shiftKey) parts.push("Cmd", "Shift");
  else {
    if (command) parts.push(event.ctrlKey ? "Ctrl" : "Cmd");
    if (event.shiftKey) parts.push("Shift");
    if (event.altKey) parts.push("Alt");
  }
  return [...parts, key].join("+");
}

// What the user presses for a binding here: "Cmd+K" reads "Ctrl+Shift+K".
export function bindingLabel(binding: string): string {
  const chord = pressedChord(binding.replace("…", ""));
  if (!chord) return binding.replace(/\b(Cmd|Meta)\b/g, "Ctrl");
  const key = binding.split("+").pop()!.trim();
  return ["Ctrl", chord.shift && "Shift", chord.alt && "Alt", key.length === 1 ? key.toUpperCase() : key].filter(Boolean).join("+");
}
