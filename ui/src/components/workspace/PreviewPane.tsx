import { useEffect, useRef, useState } from "react";

import { describeError, t } from "../../i18n";
import { invoke } from "../../lib/ipc";
import { useModalStore } from "../../stores/modalStore";
import { useViewStore } from "../../stores/viewStore";
import { useWorkspaceStore } from "../../stores/workspaceStore";

// A web page drawn by a native web view laid over this element: created once, kept over the
// element's rectangle, hidden while the tab is not shown or anything covers the terminals.
function WebPage({ paneId, url, shown }: { paneId: string; url: string; shown: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  const [error, setError] = useState<string | null>(null);
  const view = useViewStore((s) => s.view);
  const palette = useViewStore((s) => s.paletteOpen);
  const dialog = useModalStore((s) => s.modals.length > 0);
  const visible = shown && view === "terminals" && !palette && !dialog;
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  const syncRef = useRef<() => void>(() => {});

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const bounds = () => {
      const r = element.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    };
    let gone = false;
    const created = invoke("web_pane_create", { id: paneId, url, bounds: bounds() }).then(
      () => true,
      (e) => {
        if (!gone) setError(describeError(e));
        return false;
      },
    );
    // One sync at a time; a change while one is under way is sent after it.
    let syncing = false;
    let again = false;
    const sync = async () => {
      if (syncing) {
        again = true;
        return;
      }
      syncing = true;
      try {
        if (!(await created)) return;
        do {
          again = false;
          if (gone) return;
          await invoke("web_pane_sync", { id: paneId, bounds: bounds(), visible: visibleRef.current }).catch(() => {});
        } while (again);
      } finally {
        syncing = false;
      }
    };
    syncRef.current = () => void sync();
    void sync();
    const observer = new ResizeObserver(() => void sync());
    observer.observe(element);
    const onWindow = () => void sync();
    window.addEventListener("resize", onWindow);
    return () => {
      gone = true;
      observer.disconnect();
      window.removeEventListener("resize", onWindow);
      void created.then((ok) => ok && invoke("web_pane_close", { id: paneId }).catch(() => {}));
    };
  }, [paneId, url]);

  useEffect(() => syncRef.current(), [visible]);

  return (
    <div ref={ref} className="web-page" data-web-pane-id={paneId}>
      {error && (
        <p className="web-error">
          {t("ws.web.failed")}: {error}
        </p>
      )}
    </div>
  );
}

export function PreviewPane({ paneId, shown }: { paneId: string; shown: boolean }) {
  const preview = useWorkspaceStore((s) => s.panes[paneId]?.preview);
  const url = typeof preview?.webUrl === "string" ? preview.webUrl : null;
  if (url) return <WebPage paneId={paneId} url={url} shown={shown} />;
  // File previews are drawn by the preview providers; until one takes the file, its path is shown.
  return <div className="file-preview">{t("ws.preview.unavailable", { path: String(preview?.localPath ?? "") })}</div>;
}
