import type { IDisposable, Terminal } from "@xterm/xterm";
import { createElement } from "react";

import { t } from "../i18n";
import { invoke } from "../lib/ipc";
import { confirmDialog, isDialogOpen } from "../stores/modalStore";
import { getSettings } from "../stores/settingsStore";
import { toast } from "../stores/toastStore";
import { useWorkspaceStore, type PaneKind } from "../stores/workspaceStore";
import { forgetShellCommand, reportShellCommand } from "../workspace/closeRisk";
import { usePaneNotices } from "../workspace/pageBadges";
import { noteMark } from "./benchHook";
import { playBellTone } from "./bell";
import { broadcastInput, inBroadcastGroup, registerBroadcastWriter } from "./broadcast";
import { askClipboardWrite } from "./clipboardConsent";
import { ClipboardPolicy } from "./clipboardRequest";
import { CommandTracker } from "./commandRecords";
import { editableText, FreeTypingSession } from "./freeTyping";
import { IdleDetector } from "./idleDetector";
import { encodeKey, KeyboardProtocol, registerKeyboardProtocol } from "./keyboardProtocol";
import { findWebLinks } from "./links";
import { commandNotice, idleNotice, paneTitle, paneVisible, systemNotification } from "./notices";
import { classifyPaste, pastePreview, stripPasteBrackets } from "./pasteGuard";
import { usePaneSignals } from "./paneSignals";
import { registerShellSequences } from "./shellSequences";

export interface FeatureContext {
  paneId: string;
  kind: PaneKind;
  term: Terminal;
  element: HTMLElement;
  // Bytes to this pane's backend (no broadcast, no free-typing queue).
  send(data: string): void;
  // The view changed its font size.
  refit(): void;
  // Opens the interface's own menu at a point of the page.
  showMenu(x: number, y: number): void;
}

export interface TerminalFeatures {
  // Before the emulator parses a chunk: whether it is live decides what its sequences may do.
  beforeChunk(data: string, timestamp: number | undefined): void;
  // What the user typed (from the emulator's data event).
  input(data: string): void;
  backendEnded(): void;
  paste(text: string): Promise<void>;
  pasteClipboard(): Promise<void>;
  copySelection(): Promise<void>;
  readonly tracker: CommandTracker;
  dispose(): void;
}

const isWindowsHost = () => navigator.userAgent.includes("Windows");

// Everything the view adds around the emulator: shell-integration marks, working folder,
// clipboard requests, progress, keyboard protocol, free typing, paste guard, links, bell,
// zoom, broadcast and the notices of finished work.
export function installTerminalFeatures(ctx: FeatureContext): TerminalFeatures {
  const { term, paneId, kind, element } = ctx;
  const createdAt = Date.now();
  const disposables: IDisposable[] = [];
  const cleanups: Array<() => void> = [];
  const signals = usePaneSignals.getState;
  let live = false;
  let chunkTime = 0;
  const baseFontSize = term.options.fontSize ?? 14;
  let zoom = 0;

  const tracker = new CommandTracker(term);
  const protocol = new KeyboardProtocol();
  const idle = new IdleDetector(
    () => getSettings().idleNotification,
    () => idleNotice(paneId),
  );
  const freeTyping = new FreeTypingSession({
    send: (data) => ctx.send(data),
    holdScreen: () => {
      if (term.modes.synchronizedOutputMode) return () => {};
      term.write("\x1b[?2026h");
      return () => term.write("\x1b[?2026l");
    },
  });
  const clipboard = new ClipboardPolicy(paneId, kind === "ssh" || kind === "serial", () => askClipboardWrite(paneId));

  const writeClipboard = (text: string) =>
    invoke("write_clipboard_text", { text }).catch((error) => {
      console.error("clipboard:", error);
      toast.error(t("terminalView.clipboard.writeFailed"));
    });

  const setFolder = (path: string) => {
    tracker.cwd = path;
    signals().set(paneId, { cwd: path });
  };
  const paneOnline = () => (useWorkspaceStore.getState().panes[paneId]?.status ?? "online") === "online";

  disposables.push(
    ...registerShellSequences(term.parser, {
      kind,
      windowsLocal: kind === "local" && isWindowsHost(),
      chunk: () => ({ live, time: chunkTime }),
      tracker,
      mark(mark, first) {
        noteMark(paneId, mark.kind);
        if (first) idle.stop();
        // Closing asks first only while a command runs, once the shell reports its commands.
        reportShellCommand(paneId, mark.kind === "C");
        if (mark.kind === "A" || mark.kind === "D") signals().set(paneId, { progress: null });
      },
      finished(record) {
        if (record.finishedAt !== undefined) commandNotice(paneId, record.state, record.exitCode, record.finishedAt - record.startedAt);
      },
      folder: setFolder,
      freeType: (message, isLive) => freeTyping.message(message, isLive),
      clipboard(text) {
        void clipboard.mayWrite().then((allowed) => allowed && writeClipboard(text));
      },
      progress(progress) {
        if (paneOnline()) signals().set(paneId, { progress });
      },
    }),
  );

  // Keyboard protocol sequences; replies to live queries go to the program.
  disposables.push(...registerKeyboardProtocol(term.parser, protocol, (text) => ctx.send(text), () => live));

  disposables.push(
    term.buffer.onBufferChange((buffer) => {
      protocol.screen = buffer.type;
      if (buffer.type === "alternate") tracker.alternateScreen();
      term.clearSelection();
    }),
  );
  disposables.push(term.onResize(() => term.clearSelection()));
  cleanups.push(listen(window, "blur", () => term.clearSelection()));

  // Links: web addresses open in a web pane of the workspace.
  disposables.push(
    term.registerLinkProvider({
      provideLinks(y, callback) {
        const line = term.buffer.active.getLine(y - 1)?.translateToString(true) ?? "";
        const links = findWebLinks(line).map((l) => ({
          range: { start: { x: l.start + 1, y }, end: { x: l.end, y } },
          text: l.text,
          activate(event: MouseEvent, text: string) {
            if (getSettings().linksRequireModifier && !(event.ctrlKey || event.metaKey)) return;
            useWorkspaceStore.getState().openWebTab(text);
          },
        }));
        callback(links.length ? links : undefined);
      },
    }),
  );

  // Bell.
  disposables.push(
    term.onBell(() => {
      if (!live) return;
      const { mode, notifyUnfocused } = getSettings().bell;
      if (mode === "sound" || mode === "both") playBellTone();
      if (mode === "visual" || mode === "both") {
        const flash = Date.now();
        signals().set(paneId, { flash });
        setTimeout(() => signals().panes[paneId]?.flash === flash && signals().set(paneId, { flash: undefined }), 200);
      }
      if (!paneVisible(paneId)) {
        signals().set(paneId, { marked: true });
        usePaneNotices.getState().mark(paneId, "bell");
      }
      if (notifyUnfocused) systemNotification(t("terminalView.bell.title"), t("terminalView.bell.body", { title: paneTitle(paneId) }));
    }),
  );

  const shellPane = kind === "local" || kind === "ssh";
  const mouseTracked = () => term.modes.mouseTrackingMode !== "none";

  // Free typing applies to an online shell pane at its prompt, outside broadcast.
  const freeTypingApplies = () =>
    getSettings().freeTypeMode &&
    shellPane &&
    paneOnline() &&
    !inBroadcastGroup(paneId) &&
    term.buffer.active.type === "normal" &&
    !mouseTracked() &&
    tracker.inputMark !== null &&
    freeTyping.ready;

  // The character offset within the command line of a buffer cell, or null outside it.
  const lineOffset = (col: number, row: number): number | null => {
    const mark = tracker.inputMark;
    if (!mark) return null;
    const buffer = term.buffer.active;
    const cursorRow = buffer.baseY + buffer.cursorY;
    if (row < mark.line || row > cursorRow + 1 || (row === mark.line && col < mark.column)) return null;
    let text = "";
    for (let y = mark.line; y <= row; y++) {
      const line = buffer.getLine(y);
      if (!line) return null;
      text += line.translateToString(y !== row, y === mark.line ? mark.column : 0, y === row ? col : undefined);
    }
    return [...text.replace(/\s+$/, (s) => (row === cursorRow ? s : ""))].length;
  };

  const cellAt = (event: MouseEvent) => {
    const screen = element.querySelector(".xterm-screen");
    if (!screen) return null;
    const rect = screen.getBoundingClientRect();
    if (rect.width <= 0 || rect.height <= 0) return null;
    const col = Math.floor(((event.clientX - rect.left) / rect.width) * term.cols);
    const row = Math.floor(((event.clientY - rect.top) / rect.height) * term.rows) + term.buffer.active.viewportY;
    return { col: Math.max(0, Math.min(term.cols, col)), row };
  };

  const selectionRange = (): [number, number] | null => {
    const pos = term.getSelectionPosition();
    if (!pos) return null;
    const from = lineOffset(pos.start.x, pos.start.y);
    const to = lineOffset(pos.end.x, pos.end.y);
    return from === null || to === null ? null : [Math.min(from, to), Math.max(from, to)];
  };

  // Copy on select, a click into the command line, and the secondary button.
  let pressed = false;
  const onMouseDown = (e: MouseEvent) => {
    if (e.button === 0) pressed = true;
  };
  const onMouseUp = (e: MouseEvent) => {
    if (e.button !== 0 || !pressed) return;
    pressed = false;
    if (getSettings().copyOnSelect && term.hasSelection()) void writeClipboard(term.getSelection());
    if (!term.hasSelection() && freeTypingApplies()) {
      const cell = cellAt(e);
      const offset = cell ? lineOffset(cell.col, cell.row) : null;
      if (offset !== null) void freeTyping.moveTo(offset).catch(() => {});
    }
  };
  const onContextMenu = (e: MouseEvent) => {
    if (mouseTracked() && !e.shiftKey) return;
    e.preventDefault();
    e.stopPropagation();
    if (getSettings().copyOnSelect) void features.pasteClipboard();
    else ctx.showMenu(e.clientX, e.clientY);
  };
  // Text dropped into the command line is inserted where it lands.
  const onDragOver = (e: DragEvent) => {
    if (freeTypingApplies() && e.dataTransfer?.types.includes("text/plain")) e.preventDefault();
  };
  const onDrop = (e: DragEvent) => {
    const text = e.dataTransfer?.getData("text/plain");
    if (!text || !freeTypingApplies()) return;
    const cell = cellAt(e);
    const offset = cell ? lineOffset(cell.col, cell.row) : null;
    if (offset === null) return;
    e.preventDefault();
    void freeTyping.replace(offset, offset, text).catch(() => {});
  };
  // The page's paste event goes through the guard instead of straight into the emulator.
  const onPaste = (e: ClipboardEvent) => {
    e.preventDefault();
    e.stopImmediatePropagation();
    void features.paste(e.clipboardData?.getData("text/plain") ?? "");
  };
  cleanups.push(
    listen(element, "mousedown", onMouseDown),
    listen(window, "mouseup", onMouseUp),
    listen(element, "contextmenu", onContextMenu, true),
    listen(element, "dragover", onDragOver),
    listen(element, "drop", onDrop),
    listen(element, "paste", onPaste, true),
  );

  // Keys: command navigation, zoom, copy and paste, editing a selection of the command line,
  // then the keyboard protocol; everything else is the emulator's.
  term.attachCustomKeyEventHandler((e) => {
    const ctrl = e.ctrlKey || e.metaKey;
    if (e.type === "keydown" && ctrl && !e.shiftKey && !e.altKey && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      if (term.buffer.active.type !== "normal" || tracker.records.length === 0) return true;
      const target = tracker.navigate(e.key === "ArrowUp" ? "up" : "down");
      if (!target) return true;
      if ("bottom" in target) term.scrollToBottom();
      else term.scrollToLine(target.line);
      e.preventDefault();
      return false;
    }
    if (e.type === "keydown" && ctrl && !e.altKey && ["=", "+", "-", "_"].includes(e.key) && !isDialogOpen()) {
      zoom += e.key === "=" || e.key === "+" ? 1 : -1;
      zoom = Math.max(6 - baseFontSize, Math.min(72 - baseFontSize, zoom));
      term.options.fontSize = baseFontSize + zoom;
      ctx.refit();
      e.preventDefault();
      return false;
    }
    if (e.type === "keydown" && ctrl && e.shiftKey && !e.altKey && (e.code === "KeyV" || e.code === "KeyC")) {
      e.preventDefault();
      void (e.code === "KeyV" ? features.pasteClipboard() : features.copySelection());
      return false;
    }
    if (e.type === "keydown" && !ctrl && !e.altKey && term.hasSelection() && freeTypingApplies()) {
      const range = selectionRange();
      const typed = [...e.key].length === 1 ? e.key : e.key === "Backspace" || e.key === "Delete" ? "" : null;
      if (range && typed !== null) {
        term.clearSelection();
        void freeTyping.replace(range[0], range[1], typed).catch(() => {});
        e.preventDefault();
        return false;
      }
    }
    // Key presses were encoded (or not) at their keydown.
    if (e.type === "keypress") return true;
    if (protocol.active && !(e.getModifierState?.("AltGraph") ?? false)) {
      const mac = navigator.platform.startsWith("Mac");
      if (mac && e.altKey && !getSettings().macOptionIsMeta && [...e.key].length === 1) return true;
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
      if (encoded !== null) {
        features.input(encoded);
        e.preventDefault();
        return false;
      }
      if (e.type === "keyup") return true;
    }
    return true;
  });

  const unregisterWriter = registerBroadcastWriter(paneId, (data) => ctx.send(data));
  let pasting = false;

  const features: TerminalFeatures = {
    tracker,
    beforeChunk(data, timestamp) {
      live = typeof timestamp === "number" && timestamp >= createdAt;
      chunkTime = typeof timestamp === "number" ? timestamp : Date.now();
      if (live && !tracker.integrated) idle.chunk(data);
    },
    input(data) {
      idle.input();
      freeTyping.input(data);
      broadcastInput(paneId, data);
    },
    backendEnded() {
      tracker.backendEnded(Date.now());
      idle.backendEnded();
    },
    async paste(pasted) {
      // Whatever the screen and its modes are now, they can change before the shell reads
      // the text; so the markers go in every mode.
      const text = stripPasteBrackets(pasted);
      if (pasting || !text) return;
      pasting = true;
      try {
        const s = getSettings();
        if (s.confirmBeforePaste && shellPane && term.buffer.active.type === "normal" && !mouseTracked()) {
          const risks = classifyPaste(text);
          if (risks.length > 0) {
            const body = [t("terminalView.paste.intro"), ...risks.map((r) => t(`terminalView.paste.${r}`))].join("\n");
            const ok = await confirmDialog(
              t("terminalView.paste.title"),
              pasteConfirmBody(body, pastePreview(text)),
              t("terminalView.paste.confirm"),
              t("terminalView.paste.cancel"),
            );
            if (!ok) {
              term.focus();
              return;
            }
          }
        }
        // A selection inside the command line is replaced by the pasted text.
        const range = term.hasSelection() && freeTypingApplies() ? selectionRange() : null;
        const bracketed = term.modes.bracketedPasteMode;
        if (range && editableText(text, bracketed)) {
          term.clearSelection();
          await freeTyping.replace(range[0], range[1], text, bracketed).catch(() => {});
        } else {
          term.paste(text);
        }
        term.focus();
      } finally {
        pasting = false;
      }
    },
    async pasteClipboard() {
      let text: string;
      try {
        text = await invoke<string>("read_clipboard_text");
      } catch (error) {
        console.error("clipboard:", error);
        toast.error(t("terminalView.clipboard.pasteFailed"));
        return;
      }
      await features.paste(text ?? "");
    },
    async copySelection() {
      if (term.hasSelection()) await writeClipboard(term.getSelection());
    },
    dispose() {
      idle.backendEnded();
      for (const d of disposables) d.dispose();
      for (const c of cleanups) c();
      unregisterWriter();
      freeTyping.block("view closed");
      signals().clear(paneId);
      forgetShellCommand(paneId);
    },
  };
  return features;
}

// Adds a listener and returns what removes it.
function listen<K extends keyof HTMLElementEventMap>(
  target: HTMLElement | Window,
  type: K,
  handler: (event: HTMLElementEventMap[K]) => void,
  capture = false,
): () => void {
  target.addEventListener(type, handler as EventListener, capture);
  return () => target.removeEventListener(type, handler as EventListener, capture);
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
