import "@xterm/xterm/css/xterm.css";
import "./terminalView.css";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import type { Core } from "../bridge";
import { useServices } from "../services/ServicesContext";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { FindBar } from "./FindBar";
import { canvasPng, copyImage, saveImage } from "./imageExport";
import { usePaneSignals } from "./paneSignals";
import { useTerminalSessions } from "./session/sessionStore";
import { TerminalSession } from "./session/terminalSession";

// Places a pane's terminal session; the session owns the emulator and everything around it.
export function TerminalView({ paneId, active }: { paneId: string; active: boolean }) {
  const services = useServices();
  const host = useRef<HTMLDivElement>(null);
  const sessionRef = useRef<TerminalSession | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; canCopy: boolean; image?: HTMLCanvasElement } | null>(null);
  const signal = usePaneSignals((s) => s.panes[paneId]);
  const { t: tr } = useTranslation();
  const finding = useTerminalSessions((s) => (s.findPaneId === paneId ? s.sessions[paneId] : undefined));

  useEffect(() => {
    const element = host.current;
    const pane = useWorkspaceStore.getState().panes[paneId];
    if (!element || !pane) return;
    const session = new TerminalSession(services, pane, element, { showMenu: (x, y, canCopy, image) => setMenu({ x, y, canCopy, image }) });
    sessionRef.current = session;
    return () => {
      sessionRef.current = null;
      session.dispose();
    };
  }, [services, paneId]);

  useEffect(() => {
    if (active) sessionRef.current?.focus();
  }, [active]);

  useEffect(() => {
    if (active && signal?.marked) usePaneSignals.getState().set(paneId, { marked: false });
  }, [active, signal?.marked, paneId]);

  const progress = signal?.progress;
  return (
    <div className={`terminal-frame${signal?.flash ? " bell-flash" : ""}${signal?.marked ? " marked" : ""}`} data-terminal-pane={paneId}>
      <div className="terminal-view" data-pane-id={paneId} ref={host} />
      {finding && <FindBar session={finding} onClose={() => useTerminalSessions.getState().closeFind()} />}
      {progress && (
        <div className={`terminal-progress progress-state-${progress.state}`} data-progress-state={progress.state}>
          <div style={{ width: `${progress.state === 3 ? 100 : progress.value}%` }} />
        </div>
      )}
      {menu && (
        <div className="terminal-menu-backdrop" onMouseDown={() => setMenu(null)} onContextMenu={(e) => (e.preventDefault(), setMenu(null))}>
          <div className="terminal-menu" role="menu" style={{ left: menu.x, top: menu.y }} onMouseDown={(e) => e.stopPropagation()}>
            {menu.image ? (
              <ImageMenuItems image={menu.image} core={services.core} close={() => setMenu(null)} />
            ) : (
              <>
                <button
                  type="button"
                  role="menuitem"
                  disabled={!menu.canCopy}
                  onClick={() => {
                    setMenu(null);
                    void sessionRef.current?.clipboard.copySelection();
                  }}
                >
                  {tr("terminalView.menu.copy")}
                </button>
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setMenu(null);
                    void sessionRef.current?.clipboard.pasteClipboard();
                  }}
                >
                  {tr("terminalView.menu.paste")}
                </button>
              </>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

function ImageMenuItems({ image, core, close }: { image: HTMLCanvasElement; core: Core; close: () => void }) {
  const { t: tr } = useTranslation();
  return (
    <>
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          close();
          void copyImage(core, canvasPng(image));
        }}
      >
        {tr("terminalView.menu.copyImage")}
      </button>
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          close();
          void saveImage(core, canvasPng(image));
        }}
      >
        {tr("terminalView.menu.saveImage")}
      </button>
    </>
  );
}
