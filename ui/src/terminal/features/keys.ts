import { isDialogOpen } from "../../stores/modalStore";
import { getSettings } from "../../stores/settingsStore";
import { encodeKey } from "../keyboardProtocol";
import { navigateCommands } from "./commandNavigation";
import type { Feature, FeatureHost } from "./context";

// Handled here or passed on to the emulator.
type KeyHandler = (e: KeyboardEvent, host: FeatureHost) => boolean;
const HANDLED = false;
const PASS = true;

const ctrlOf = (e: KeyboardEvent) => e.ctrlKey || e.metaKey;

// Ctrl+Up / Ctrl+Down move between the prompts the shell reported.
const navigate: KeyHandler = (e, { term, tracker }) => {
  if (e.type !== "keydown" || !ctrlOf(e) || e.shiftKey || e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return PASS;
  if (!navigateCommands(term, tracker, e.key === "ArrowUp" ? "up" : "down")) return PASS;
  e.preventDefault();
  return HANDLED;
};

const zoom: KeyHandler = (e, host) => {
  if (e.type !== "keydown" || !ctrlOf(e) || e.altKey || !["=", "+", "-", "_"].includes(e.key) || isDialogOpen()) return PASS;
  host.zoom(e.key === "=" || e.key === "+" ? 1 : -1);
  e.preventDefault();
  return HANDLED;
};

const copyPaste: KeyHandler = (e, { clipboard }) => {
  if (e.type !== "keydown" || !ctrlOf(e) || !e.shiftKey || e.altKey || (e.code !== "KeyV" && e.code !== "KeyC")) return PASS;
  e.preventDefault();
  void (e.code === "KeyV" ? clipboard.pasteClipboard() : clipboard.copySelection());
  return HANDLED;
};

// A key typed over a selection of the command line replaces it.
const editSelection: KeyHandler = (e, { term, commandLine, freeTyping }) => {
  if (e.type !== "keydown" || ctrlOf(e) || e.altKey || !term.hasSelection() || !commandLine.editable()) return PASS;
  const range = commandLine.selectionRange();
  const typed = [...e.key].length === 1 ? e.key : e.key === "Backspace" || e.key === "Delete" ? "" : null;
  if (!range || typed === null) return PASS;
  term.clearSelection();
  void freeTyping.replace(range[0], range[1], typed).catch(() => {});
  e.preventDefault();
  return HANDLED;
};

const keyboardProtocol: KeyHandler = (e, host) => {
  // Key presses were encoded (or not) at their keydown.
  if (e.type === "keypress") return PASS;
  const { protocol } = host;
  if (!protocol.active || (e.getModifierState?.("AltGraph") ?? false)) return PASS;
  const mac = navigator.platform.startsWith("Mac");
  if (mac && e.altKey && !getSettings().macOptionIsMeta && [...e.key].length === 1) return PASS;
  const encoded = encodeKey(protocol, {
    key: e.key,
    code: e.code,
    shiftKey: e.shiftKey,
    altKey: e.altKey,
    ctrlKey: e.ctrlKey,
    metaKey: e.metaKey,
    repeat: e.repeat,
    type: e.type === "keyup" ? "keyup" : "keydown",
    capsLock: e.getModifierState?.("CapsLock"),
    numLock: e.getModifierState?.("NumLock"),
    isComposing: e.isComposing || e.keyCode === 229,
  });
  if (encoded === null) return PASS;
  host.input(encoded);
  e.preventDefault();
  return HANDLED;
};

// In this order; the first that handles a key ends its way; the rest is the emulator's.
const HANDLERS: KeyHandler[] = [navigate, zoom, copyPaste, editSelection, keyboardProtocol];

export function installKeys(host: FeatureHost): Feature {
  host.term.attachCustomKeyEventHandler((e) => HANDLERS.every((handler) => handler(e, host) === PASS));
  return { dispose: () => host.term.attachCustomKeyEventHandler(() => true) };
}
