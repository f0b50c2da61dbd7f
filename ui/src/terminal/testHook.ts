import type { Terminal } from "@xterm/xterm";

import type { Settings } from "../config/defaults";
import { useHostStore } from "../stores/hostStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { benchHook } from "./benchHook";
import type { CommandTracker } from "./commandRecords";

// The WebGL renderer draws no text into the page, so end-to-end tests read a terminal's
// buffer through this hook. It exists only in windows driven by WebDriver.
const terminals = new Map<string, Terminal>();
const trackers = new Map<string, CommandTracker>();
// How often each pane's emulator was created: a layout change must not make a second one.
const mounts = new Map<string, number>();
let lastActive: string | null = null;
// When the first terminal first drew text (the shell's prompt), as wall-clock milliseconds
// with the page's navigation start beside it; watched only in windows driven by WebDriver.
let firstPrompt: { promptAt: number; navigationStart: number; terminalAt: number } | null = null;
let firstTerminalAt: number | null = null;
let watchPrompt = false;
// When the splash screen left the page (it covers the terminal until then).
let splashGoneAt: number | null = null;

function watchSplash(): void {
  const gone = () => !document.getElementById("splash");
  const record = () => {
    splashGoneAt ??= performance.timeOrigin + performance.now();
  };
  if (gone()) return record();
  const observer = new MutationObserver(() => {
    if (!gone()) return;
    observer.disconnect();
    record();
  });
  observer.observe(document.body, { childList: true });
}

function watchFirstPrompt(term: Terminal): void {
  const watch = term.onWriteParsed(() => {
    if (firstPrompt || !bufferText(term)) return;
    watch.dispose();
    // The emulator draws in a frame callback it asked for while parsing; this one runs after it.
    requestAnimationFrame(() => {
      firstPrompt ??= {
        promptAt: performance.timeOrigin + performance.now(),
        navigationStart: performance.timeOrigin,
        terminalAt: firstTerminalAt ?? Number.NaN,
      };
    });
  });
}

export function registerTerminal(paneId: string, term: Terminal, tracker?: CommandTracker): () => void {
  terminals.set(paneId, term);
  mounts.set(paneId, (mounts.get(paneId) ?? 0) + 1);
  if (tracker) trackers.set(paneId, tracker);
  lastActive = paneId;
  firstTerminalAt ??= performance.timeOrigin + performance.now();
  if (watchPrompt && !firstPrompt) watchFirstPrompt(term);
  return () => {
    if (terminals.get(paneId) === term) terminals.delete(paneId);
    if (tracker && trackers.get(paneId) === tracker) trackers.delete(paneId);
    if (lastActive === paneId) lastActive = null;
  };
}

export function bufferText(term: Terminal): string {
  const buffer = term.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? "");
  return lines.join("\n").replace(/\s+$/, "");
}

export function installTestHook(): void {
  if (!navigator.webdriver) return;
  watchPrompt = true;
  watchSplash();
  (window as unknown as { __ombrelTest: unknown }).__ombrelTest = {
    terminalText(paneId?: string): string | null {
      const id = paneId ?? lastActive ?? [...terminals.keys()].at(-1);
      const term = id ? terminals.get(id) : undefined;
      return term ? bufferText(term) : null;
    },
    paneIds: () => [...terminals.keys()],
    firstPrompt: () => firstPrompt,
    splashGoneAt: () => splashGoneAt,
    mounts: (paneId: string) => mounts.get(paneId) ?? 0,
    bench: benchHook(terminals),
    // Where the pane's view is scrolled, and the commands its shell reported.
    viewport: (paneId: string) => {
      const b = terminals.get(paneId)?.buffer.active;
      return b ? { viewportY: b.viewportY, baseY: b.baseY } : null;
    },
    scrollLines: (paneId: string, lines: number) => terminals.get(paneId)?.scrollLines(lines),
    select: (paneId: string, column: number, row: number, length: number) => terminals.get(paneId)?.select(column, row, length),
    selection: (paneId: string) => terminals.get(paneId)?.getSelection() ?? null,
    // The emulator's options as drawn: font size, family, cursor and colours.
    display: (paneId: string) => {
      const options = terminals.get(paneId)?.options;
      return options
        ? { fontSize: options.fontSize, fontFamily: options.fontFamily, cursorStyle: options.cursorStyle, background: options.theme?.background }
        : null;
    },
    size: (paneId: string) => {
      const term = terminals.get(paneId);
      return term ? { cols: term.cols, rows: term.rows } : null;
    },
    cursor: (paneId: string) => {
      const b = terminals.get(paneId)?.buffer.active;
      return b ? { x: b.cursorX, y: b.baseY + b.cursorY } : null;
    },
    integrated: (paneId: string) => trackers.get(paneId)?.integrated ?? false,
    commands: (paneId: string) =>
      trackers.get(paneId)?.records.map((r) => ({ id: r.id, label: r.label, state: r.state, exitCode: r.exitCode, promptLine: r.prompt.line, cwd: r.cwd })) ?? null,
    // New local panes start this shell.
    useLocalShell: (shell: string) => {
      const { hosts, localProfiles } = useHostStore.getState();
      useHostStore.getState().replace(hosts, localProfiles.map((p) => ({ ...p, shell })));
    },
    // Settings as the page holds them, and a way to change one as a settings page would.
    setting: (key: keyof Settings) => useSettingsStore.getState().settings[key],
    setSetting: (key: keyof Settings, value: never) => useSettingsStore.getState().set(key, value),
    // A pane as the workspace holds it: its status, backend, session and generation.
    pane: (paneId: string) => useWorkspaceStore.getState().panes[paneId] ?? null,
  };
}
