import { FitAddon } from "@xterm/addon-fit";
import { SerializeAddon } from "@xterm/addon-serialize";
import { SearchAddon } from "@xterm/addon-search";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import "./terminalView.css";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { listen } from "../bridge";
import { describeError, t } from "../i18n";
import { invoke } from "../lib/ipc";
import { useHostStore } from "../stores/hostStore";
import { getSettings } from "../stores/settingsStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { FONTS_READY_EVENT } from "../fonts/fetchedFonts";
import { terminalFontStack } from "../fonts/fontStacks";
import { ensureCjkAlias } from "../fonts/terminalFaces";
import { ensureBackend } from "../workspace/paneBackends";
import { debounce } from "../lib/debounce";
import { backendOps } from "./backendOps";
import { EnvironmentCapture, sameEnvironment } from "./environmentCapture";
import { writeEnvironment } from "./historyDb";
import { historyKey, keepsHistory, restoreHistory, takeSnapshot } from "./history";
import { ChunkRuns } from "./chunkRuns";
import { OutputAttachment } from "./outputAttachment";
import { OutputAcker } from "./outputAck";
import { OutputPacer } from "./outputPacer";
import { usePaneSignals } from "./paneSignals";
import { installTerminalFeatures, type TerminalFeatures } from "./terminalFeatures";
import { registerTerminal } from "./testHook";
import { terminalTheme } from "./themes";

const DIM = (text: string) => `\r\n\x1b[2m${text}\x1b[0m\r\n`;
const RED = (text: string) => `\r\n\x1b[31m${text}\x1b[0m\r\n`;

function exitText(kind: string, code: number | null): string {
  const key = kind === "ssh" ? "terminal.exitedSsh" : kind === "serial" ? "terminal.exitedSerial" : "terminal.exitedLocal";
  return t(key, { code: code ?? "?" });
}

export function TerminalView({ paneId, active }: { paneId: string; active: boolean }) {
  const host = useRef<HTMLDivElement>(null);
  const termRef = useRef<Terminal | null>(null);
  const featuresRef = useRef<TerminalFeatures | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; canCopy: boolean } | null>(null);
  const signal = usePaneSignals((s) => s.panes[paneId]);
  const { t: tr } = useTranslation();

  useEffect(() => {
    const element = host.current;
    const pane = useWorkspaceStore.getState().panes[paneId];
    if (!element || !pane) return;
    const s = getSettings();
    const term = new Terminal({
      allowProposedApi: true,
      fontFamily: terminalFontStack(s.fontFamily, s.cjkFontFamily),
      fontSize: s.fontSize,
      lineHeight: s.lineHeight,
      letterSpacing: s.letterSpacing,
      scrollback: s.scrollback,
      cursorStyle: s.cursorStyle,
      cursorBlink: s.cursorBlink,
      drawBoldTextInBrightColors: s.drawBoldTextInBrightColors,
      customGlyphs: s.customGlyphs,
      altClickMovesCursor: s.altClickMovesCursor,
      macOptionIsMeta: s.macOptionIsMeta,
      theme: terminalTheme(s),
    });
    termRef.current = term;
    const fit = new FitAddon();
    term.loadAddon(fit);
    const serializer = new SerializeAddon();
    term.loadAddon(serializer);
    term.loadAddon(new SearchAddon());
    if (s.unicode11) {
      term.loadAddon(new Unicode11Addon());
      term.unicode.activeVersion = "11";
    }
    term.open(element);
    try {
      const webgl = new WebglAddon();
      webgl.onContextLoss(() => webgl.dispose());
      term.loadAddon(webgl);
    } catch (error) {
      console.warn("terminal: WebGL unavailable, drawing with the DOM renderer", error);
    }
    try {
      fit.fit();
    } catch {
      // not laid out yet
    }
    let unregister = () => {};

    // Fonts that arrive later change the cell size: measure again and redraw the glyphs.
    const remeasure = () => {
      if (!termRef.current) return;
      const size = term.options.fontSize ?? s.fontSize;
      term.options.fontSize = size + 1;
      term.options.fontSize = size;
      term.clearTextureAtlas();
      refit();
    };
    window.addEventListener(FONTS_READY_EVENT, remeasure);
    if (s.cjkFontFamily.trim()) void ensureCjkAlias(s.cjkFontFamily).then(remeasure);

    let disposed = false;
    let backendId: string | null = null;
    let attachment: OutputAttachment | null = null;
    let acker: OutputAcker | null = null;
    const pendingInput: string[] = [];
    const ops = backendOps(pane.kind, invoke);
    const refit = () => {
      try {
        fit.fit();
      } catch {
        // hidden
      }
    };
    const pacer = new OutputPacer({ write: (data, parsed) => term.write(data, parsed) });
    const features = installTerminalFeatures({
      paneId,
      kind: pane.kind,
      term,
      element,
      send: (data) => {
        if (backendId) ops.write(backendId, data).catch(() => {});
      },
      refit,
      showMenu: (x, y) => {
        const rect = element.getBoundingClientRect();
        setMenu({ x: x - rect.left, y: y - rect.top, canCopy: term.hasSelection() });
      },
    });
    featuresRef.current = features;
    unregister = registerTerminal(paneId, term, features.tracker);

    // History snapshots follow the output a second later, and are taken when the page is
    // hidden and when the view goes away.
    const snapshot = () => {
      const current = useWorkspaceStore.getState().panes[paneId] ?? pane;
      if (backendId) takeSnapshot(current, term, serializer, backendId);
    };
    const snapshotLater = debounce(snapshot, 1000);
    const onHidden = () => document.visibilityState === "hidden" && snapshot();
    document.addEventListener("visibilitychange", onHidden);

    // The shell reports its environment through OSC 633 while restoring is on.
    const saveEnvironment = debounce(() => {
      const current = useWorkspaceStore.getState().panes[paneId];
      if (!current?.environment || !getSettings().restoreEnvironment) return;
      if (current.kind === "ssh" && !useHostStore.getState().hosts.some((h) => h.id === current.hostId)) return;
      writeEnvironment({ id: historyKey(current), environment: current.environment, updatedAt: Date.now() }).catch(() => {});
    }, 1000);
    const capture = new EnvironmentCapture(getSettings, (environment) => {
      const current = useWorkspaceStore.getState().panes[paneId];
      if (!current || sameEnvironment(current.environment, environment)) return;
      useWorkspaceStore.getState().updatePane(paneId, { environment });
      saveEnvironment();
    });
    const osc = term.parser.registerOscHandler(633, (data) => getSettings().restoreEnvironment && capture.record(data));

    // Size changes go one at a time, the latest winning.
    let resizing = false;
    let wanted: { cols: number; rows: number } | null = null;
    const pushSize = async () => {
      if (resizing || !backendId) return;
      resizing = true;
      while (wanted && !disposed) {
        const size = wanted;
        wanted = null;
        await ops.resize(backendId, size.cols, size.rows).catch(() => {});
      }
      resizing = false;
    };
    const onResize = term.onResize(({ cols, rows }) => {
      useWorkspaceStore.getState().updatePane(paneId, { cols, rows });
      wanted = { cols, rows };
      void pushSize();
    });
    // Typed input goes through the features (broadcast, free typing); before the backend
    // is attached it waits.
    const onData = term.onData((data) => {
      if (!attachment || !backendId) {
        pendingInput.push(data);
        return;
      }
      features.input(data);
    });
    const observer = new ResizeObserver(() => {
      try {
        fit.fit();
      } catch {
        // hidden
      }
    });
    observer.observe(element);
    term.onTitleChange((title) => {
      if (getSettings().allowTitleReport) useWorkspaceStore.getState().setPaneTitle(paneId, title);
    });

    (async () => {
      try {
        backendId = await ensureBackend(invoke, paneId, term.cols, term.rows);
      } catch (error) {
        if (!disposed) term.write(RED(t("terminal.connectFailed", { message: describeError(error) })));
        if (pane.kind !== "ssh") useWorkspaceStore.getState().setPaneStatus(paneId, "offline");
        return;
      }
      if (disposed) return;
      const id = backendId;
      await restoreHistory(term, pane, id, refit).catch((error) => console.error("terminal history:", error));
      if (disposed) return;
      const consumerId = crypto.randomUUID();
      const runs = new ChunkRuns((run) => {
        const data = run.length === 1 ? run[0].data : run.map((c) => c.data).join("");
        const { seq } = run[run.length - 1];
        pacer.push(
          data,
          () => {
            for (const c of run) features.beforeChunk(c.data, c.timestamp);
          },
          () => seq !== undefined && acker?.parsed(seq),
        );
        if (keepsHistory(pane)) snapshotLater();
      });
      acker = new OutputAcker((seq) => invoke("terminal_output_ack", { backendId: id, consumerId, seq }));
      attachment = new OutputAttachment({
        ops,
        backendId: id,
        consumerId,
        listen,
        subscribe: () => invoke("terminal_output_subscribe", { backendId: id, consumerId }),
        // An empty write's callback runs once xterm has parsed everything before it, so the
        // core is never ahead of what was really drawn.
        // Each chunk is acknowledged once the emulator has parsed its last slice (below), so
        // the core is never ahead of what was really drawn.
        ack: async () => {},
        detach: () => invoke("terminal_output_detach", { backendId: id, consumerId }),
        write: (data, timestamp, seq) => runs.add({ data, timestamp, seq }),
        truncated: (firstSeq) => {
          runs.flush();
          pacer.push(DIM(t("terminal.truncated", { firstSeq })));
        },
        exited: (code) => {
          runs.flush();
          pacer.push("", undefined, () => features.backendEnded());
          if (pane.kind !== "ssh") useWorkspaceStore.getState().updatePane(paneId, { status: "exited" });
          pacer.push(DIM(exitText(pane.kind, code)));
        },
      });
      try {
        await attachment.start();
      } catch (error) {
        console.error("terminal attach:", error);
      }
      for (const data of pendingInput.splice(0)) features.input(data);
      wanted = { cols: term.cols, rows: term.rows };
      void pushSize();
    })();

    return () => {
      disposed = true;
      snapshotLater.cancel();
      snapshot();
      saveEnvironment.flush();
      osc.dispose();
      pacer.dispose();
      acker?.dispose();
      features.dispose();
      featuresRef.current = null;
      document.removeEventListener("visibilitychange", onHidden);
      window.removeEventListener(FONTS_READY_EVENT, remeasure);
      observer.disconnect();
      onResize.dispose();
      onData.dispose();
      attachment?.dispose();
      unregister();
      term.dispose();
      termRef.current = null;
    };
  }, [paneId]);

  useEffect(() => {
    if (active) termRef.current?.focus();
  }, [active]);

  useEffect(() => {
    if (active && signal?.marked) usePaneSignals.getState().set(paneId, { marked: false });
  }, [active, signal?.marked, paneId]);

  const progress = signal?.progress;
  return (
    <div className={`terminal-frame${signal?.flash ? " bell-flash" : ""}${signal?.marked ? " marked" : ""}`} data-terminal-pane={paneId}>
      <div className="terminal-view" data-pane-id={paneId} ref={host} />
      {progress && (
        <div className={`terminal-progress progress-state-${progress.state}`} data-progress-state={progress.state}>
          <div style={{ width: `${progress.state === 3 ? 100 : progress.value}%` }} />
        </div>
      )}
      {menu && (
        <div className="terminal-menu-backdrop" onMouseDown={() => setMenu(null)} onContextMenu={(e) => (e.preventDefault(), setMenu(null))}>
          <div className="terminal-menu" role="menu" style={{ left: menu.x, top: menu.y }} onMouseDown={(e) => e.stopPropagation()}>
            <button
              type="button"
              role="menuitem"
              disabled={!menu.canCopy}
              onClick={() => {
                setMenu(null);
                void featuresRef.current?.copySelection();
              }}
            >
              {tr("terminalView.menu.copy")}
            </button>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(null);
                void featuresRef.current?.pasteClipboard();
              }}
            >
              {tr("terminalView.menu.paste")}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
