import { FitAddon } from "@xterm/addon-fit";
import { ImageAddon } from "@xterm/addon-image";
import { SearchAddon } from "@xterm/addon-search";
import { SerializeAddon } from "@xterm/addon-serialize";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal, type IDisposable } from "@xterm/xterm";

import type { Core } from "../../bridge";
import type { Settings } from "../../config/defaults";
import { FONTS_READY_EVENT } from "../../fonts/fetchedFonts";
import { StackFaceWatch } from "../../fonts/stackFaceWatch";
import type { Services } from "../../services/services";
import { getSettings, useSettingsStore } from "../../stores/settingsStore";
import { useWorkspaceStore, type Pane } from "../../stores/workspaceStore";
import { broadcastInput } from "../broadcast";
import { ClipboardPolicy } from "../clipboardRequest";
import { askClipboardWrite } from "../clipboardConsent";
import { CommandTracker } from "../commandRecords";
import { FreeTypingSession } from "../freeTyping";
import { IdleDetector } from "../idleDetector";
import { KeyboardProtocol } from "../keyboardProtocol";
import { idleNotice } from "../notices";
import { usePaneSignals } from "../paneSignals";
import { registerTerminal } from "../testHook";
import { CommandLine } from "../features/commandLine";
import type { ChunkState, Feature, FeatureHost } from "../features/context";
import { installFeatures } from "../features";
import { TerminalClipboard } from "../features/terminalClipboard";
import { BackendLink } from "./backendLink";
import { changedOptions, displayOptions, zoomedFontSize } from "./displaySettings";
import { EnvironmentKeeper } from "./environmentKeeper";
import { HistoryKeeper } from "./historyKeeper";
import { useTerminalSessions } from "./sessionStore";
import { SizeSync } from "./sizeSync";
import { navigateCommands } from "../features/commandNavigation";
import { cellAtPoint } from "../imageExport";

export interface SessionView {
  // The pane's own menu (copy, paste) at a point relative to the view; over an inline
  // image, the image menu instead.
  showMenu(x: number, y: number, canCopy: boolean, image?: HTMLCanvasElement): void;
}

// One pane's terminal: the emulator and everything around it, from the attach to the
// backend to the features, created when the pane's view mounts and disposed with it. The
// view only places it; settings reach it from the store while it lives.
export class TerminalSession implements FeatureHost {
  readonly core: Core;
  readonly paneId: string;
  readonly kind: Pane["kind"];
  readonly term: Terminal;
  readonly chunk: ChunkState = { live: false, time: 0 };
  readonly tracker: CommandTracker;
  readonly protocol = new KeyboardProtocol();
  readonly idle: IdleDetector;
  readonly freeTyping: FreeTypingSession;
  readonly clipboardPolicy: ClipboardPolicy;
  readonly commandLine: CommandLine;
  readonly clipboard: TerminalClipboard;
  readonly search = new SearchAddon();

  private readonly createdAt = Date.now();
  private readonly fit = new FitAddon();
  private readonly serializer = new SerializeAddon();
  private readonly images = new ImageAddon();
  private unicode11: Unicode11Addon | null = null;
  private zoomSteps = 0;
  // The settings the emulator shows; newer ones wait for the next frame while it is shown.
  private shownSettings: Settings;
  private settingsFrame: number | null = null;
  private readonly link: BackendLink;
  private readonly history: HistoryKeeper;
  private readonly environment: EnvironmentKeeper;
  private readonly size = new SizeSync();
  private readonly features: Feature[];
  // Faces of the font stack that load after the first frame bring a redraw.
  private readonly faceWatch: StackFaceWatch;
  private readonly cleanups: Array<() => void> = [];
  private disposed = false;

  constructor(
    private readonly services: Services,
    pane: Pane,
    readonly element: HTMLElement,
    private readonly view: SessionView,
  ) {
    this.core = services.core;
    this.faceWatch = new StackFaceWatch(
      () => (typeof document !== "undefined" ? document.fonts : undefined),
      () => this.term.options.fontFamily ?? "",
      () => this.remeasure(),
    );
    this.paneId = pane.id;
    this.kind = pane.kind;
    const settings = (this.shownSettings = getSettings());
    const term = (this.term = new Terminal({ allowProposedApi: true, ...displayOptions(settings) }));
    term.loadAddon(this.fit);
    term.loadAddon(this.serializer);
    term.loadAddon(this.search);
    term.loadAddon(this.images);
    this.followUnicode(settings);
    term.open(element);
    loadWebgl(term);
    this.refit();

    this.tracker = new CommandTracker(term);
    this.idle = new IdleDetector(
      () => getSettings().idleNotification,
      () => idleNotice(this.core, this.paneId),
    );
    this.freeTyping = new FreeTypingSession({
      send: (data) => this.send(data),
      holdScreen: () => {
        if (term.modes.synchronizedOutputMode) return () => {};
        term.write("\x1b[?2026h");
        return () => term.write("\x1b[?2026l");
      },
    });
    this.clipboardPolicy = new ClipboardPolicy(pane.id, pane.kind === "ssh" || pane.kind === "serial", () => askClipboardWrite(pane.id));
    this.commandLine = new CommandLine({
      paneId: pane.id,
      kind: pane.kind,
      term,
      element,
      tracker: this.tracker,
      freeTyping: this.freeTyping,
      paneOnline: () => this.paneOnline(),
    });
    this.clipboard = new TerminalClipboard(this.core, term, this.commandLine, this.freeTyping);
    this.features = installFeatures(this);

    this.history = new HistoryKeeper(pane, term, this.serializer);
    this.environment = new EnvironmentKeeper(pane.id, term, this.chunk);
    this.link = new BackendLink(this.core, services.backends, pane, term, {
      connected: (backendId) => this.history.connected(backendId),
      beforeChunk: (data, timestamp) => this.beforeChunk(data, timestamp),
      output: () => this.history.output(),
      ended: () => {
        this.tracker.backendEnded(Date.now());
        this.idle.backendEnded();
      },
      refit: () => this.refit(),
      environmentToken: (token) => this.environment.setToken(token),
    });
    this.wire();
    void this.link.start((data) => this.input(data)).then(() => {
      if (this.disposed) return;
      this.size.connect(({ cols, rows }) => this.link.resize(cols, rows));
      this.size.want({ cols: term.cols, rows: term.rows });
      // The fit may have sized the emulator before its resizes were followed.
      useWorkspaceStore.getState().setPaneDims(this.paneId, term.cols, term.rows);
      this.recordByDefault();
    });
    this.cleanups.push(registerTerminal(pane.id, term, this.tracker));
    useTerminalSessions.getState().add(this);
    this.cleanups.push(() => useTerminalSessions.getState().remove(this));
  }

  // A pane made while recording by default was on starts once its backend and first size are
  // there; nobody asked, so a failure is only logged.
  private recordByDefault(): void {
    const pane = useWorkspaceStore.getState().panes[this.paneId];
    if (!pane?.recordByDefault || !pane.backendId) return;
    this.services.recorder.start(pane.id, pane.backendId, pane.kind).catch((error) => console.warn("auto-start recorder failed:", error));
  }

  send(data: string): void {
    this.link.send(data);
  }

  input(data: string): void {
    this.idle.input();
    this.freeTyping.input(data);
    broadcastInput(this.paneId, data);
  }

  zoom(step: 1 | -1): void {
    const base = this.shownSettings.fontSize;
    this.zoomSteps = zoomedFontSize(base, this.zoomSteps + step) - base;
    this.term.options.fontSize = base + this.zoomSteps;
    this.refit();
  }

  showMenu(x: number, y: number, image?: HTMLCanvasElement): void {
    const rect = this.element.getBoundingClientRect();
    this.view.showMenu(x - rect.left, y - rect.top, this.term.hasSelection(), image);
  }

  imageAt(x: number, y: number): HTMLCanvasElement | undefined {
    const screen = this.element.querySelector(".xterm-screen");
    if (!screen) return undefined;
    const { cols, rows, buffer } = this.term;
    const cell = cellAtPoint(screen.getBoundingClientRect(), x, y, cols, rows, buffer.active.viewportY);
    return cell ? this.images.getImageAtBufferCell(cell.col, cell.row) : undefined;
  }

  paneOnline(): boolean {
    return (useWorkspaceStore.getState().panes[this.paneId]?.status ?? "online") === "online";
  }

  commandFinished(): void {
    this.history.commandFinished();
    this.environment.commandFinished();
  }

  focus(): void {
    this.term.focus();
  }

  // The previous or next command the shell reported (the pane header's buttons).
  navigateCommands(direction: "up" | "down"): void {
    navigateCommands(this.term, this.tracker, direction);
  }

  // One step of the find bar: the next or previous match of `text`; false without one.
  find(text: string, backwards = false): boolean {
    if (!text) {
      this.search.clearDecorations();
      this.term.clearSelection();
      return false;
    }
    return backwards ? this.search.findPrevious(text) : this.search.findNext(text);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.history.dispose();
    this.environment.dispose();
    this.size.dispose();
    this.link.dispose();
    this.idle.backendEnded();
    for (const feature of this.features) feature.dispose();
    this.freeTyping.block("view closed");
    usePaneSignals.getState().clear(this.paneId);
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.term.dispose();
  }

  private beforeChunk(data: string, timestamp: number | undefined): void {
    this.chunk.live = typeof timestamp === "number" && timestamp >= this.createdAt;
    this.chunk.time = typeof timestamp === "number" ? timestamp : Date.now();
    if (this.chunk.live && !this.tracker.integrated) this.idle.chunk(data);
  }

  private refit(): void {
    try {
      this.fit.fit();
    } catch {
      // hidden or not laid out yet
    }
  }

  // Fonts that arrive later change the cell size: measure again and redraw the glyphs.
  private remeasure(): void {
    if (this.disposed) return;
    const { term } = this;
    const size = term.options.fontSize ?? getSettings().fontSize;
    term.options.fontSize = size + 1;
    term.options.fontSize = size;
    clearGlyphAtlas(term);
    this.refit();
  }

  // Faces were registered: the cells are measured again now, and again when one of them
  // that the stack names has loaded.
  private facesAdded(): void {
    this.remeasure();
    this.faceWatch.scan();
  }

  private followUnicode(settings: Settings): void {
    if (settings.unicode11 && !this.unicode11) {
      this.unicode11 = new Unicode11Addon();
      this.term.loadAddon(this.unicode11);
    }
    if (this.unicode11) this.term.unicode.activeVersion = settings.unicode11 ? "11" : "6";
  }

  // Several changes in one task (a settings page's form, a restored document) are drawn
  // once, on the next frame; a terminal that is not shown takes them when it is shown, so
  // a change does not redraw every hidden page at once.
  private scheduleSettings(): void {
    if (this.settingsFrame !== null || this.disposed) return;
    this.settingsFrame = requestAnimationFrame(() => {
      this.settingsFrame = null;
      if (this.disposed || !this.shown()) return;
      const next = getSettings();
      if (next === this.shownSettings) return;
      const prev = this.shownSettings;
      this.shownSettings = next;
      this.followSettings(next, prev);
    });
  }

  private shown(): boolean {
    return this.element.offsetWidth > 0 && this.element.offsetHeight > 0;
  }

  // Font, size, colours and cursor of the settings reach the open emulator at once.
  private followSettings(next: Settings, prev: Settings): void {
    const changed = changedOptions(displayOptions(prev, this.zoomSteps), displayOptions(next, this.zoomSteps));
    if (next.unicode11 !== prev.unicode11) this.followUnicode(next);
    if (Object.keys(changed).length === 0) return;
    Object.assign(this.term.options, changed);
    if (changed.fontFamily) this.faceWatch.scan();
    if (changed.fontFamily && next.cjkFontFamily.trim()) void this.services.faces.ensure(next.cjkFontFamily).then(() => this.facesAdded());
    if (changed.fontFamily || changed.fontSize || changed.lineHeight || changed.letterSpacing) this.refit();
  }

  private wire(): void {
    const { term, paneId } = this;
    const disposables: IDisposable[] = [
      term.onResize(({ cols, rows }) => {
        useWorkspaceStore.getState().updatePane(paneId, { cols, rows });
        this.size.want({ cols, rows });
      }),
      // Typed input goes through broadcast and free typing; before the attach it waits.
      term.onData((data) => (this.link.acceptsInput ? this.input(data) : this.link.hold(data))),
      term.onTitleChange((title) => {
        if (getSettings().allowTitleReport) useWorkspaceStore.getState().setPaneTitle(paneId, title);
      }),
    ];
    const observer = new ResizeObserver(() => {
      this.refit();
      if (getSettings() !== this.shownSettings) this.scheduleSettings();
    });
    observer.observe(this.element);
    const facesAdded = () => this.facesAdded();
    window.addEventListener(FONTS_READY_EVENT, facesAdded);
    this.faceWatch.scan();
    const cjk = getSettings().cjkFontFamily;
    if (cjk.trim()) void this.services.faces.ensure(cjk).then(facesAdded);
    // A hidden page may be discarded without another word: what waits is saved now.
    const onVisibility = () => {
      if (document.visibilityState !== "hidden") return;
      this.history.snapshot();
      this.environment.flush();
    };
    document.addEventListener("visibilitychange", onVisibility);
    const unsubscribe = useSettingsStore.subscribe((s, prev) => s.settings !== prev.settings && this.scheduleSettings());
    this.cleanups.push(
      () => disposables.forEach((d) => d.dispose()),
      () => observer.disconnect(),
      () => window.removeEventListener(FONTS_READY_EVENT, facesAdded),
      () => this.faceWatch.dispose(),
      () => document.removeEventListener("visibilitychange", onVisibility),
      unsubscribe,
      () => this.settingsFrame !== null && cancelAnimationFrame(this.settingsFrame),
    );
  }
}

// The WebGL renderer keeps one glyph atlas for every terminal of the same font, size and
// colours, and a terminal's drawn rows point into it. Once it is cleared, all other open
// terminals are drawn anew too, or their rows would show whatever glyphs took those places.
function clearGlyphAtlas(term: Terminal): void {
  term.clearTextureAtlas();
  for (const session of Object.values(useTerminalSessions.getState().sessions)) {
    if (session.term !== term) session.term.clearTextureAtlas();
  }
}

function loadWebgl(term: Terminal): void {
  try {
    const webgl = new WebglAddon();
    webgl.onContextLoss(() => webgl.dispose());
    term.loadAddon(webgl);
  } catch (error) {
    console.warn("terminal: WebGL unavailable, drawing with the DOM renderer", error);
  }
}
