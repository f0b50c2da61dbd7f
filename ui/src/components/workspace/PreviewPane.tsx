import { useEffect, useRef, useState } from "react";

import { describeError, t } from "../../i18n";
import { useServices } from "../../services/ServicesContext";
import { useModalStore } from "../../stores/modalStore";
import { useViewStore } from "../../stores/viewStore";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { WebPaneController } from "../../workspace/webPane";
import { FilePreview } from "../../preview/FilePreview";
import type { PreviewDescriptor } from "../../workspace/model";

// A web page drawn by a native web view laid over this element: created once, kept over the
// element's rectangle, hidden while the tab is not shown or anything covers the terminals.
function WebPage({ paneId, url, shown }: { paneId: string; url: string; shown: boolean }) {
  const { core } = useServices();
  const ref = useRef<HTMLDivElement>(null);
  const [error, setError] = useState<string | null>(null);
  const view = useViewStore((s) => s.view);
  const palette = useViewStore((s) => s.paletteOpen);
  const dialog = useModalStore((s) => s.modals.length > 0);
  const visible = shown && view === "terminals" && !palette && !dialog;
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  const controllerRef = useRef<WebPaneController | null>(null);

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const bounds = () => {
      const r = element.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    };
    const pane = new WebPaneController(core.invoke, paneId, url, bounds, () => visibleRef.current, (e) => setError(describeError(e)));
    controllerRef.current = pane;
    void pane.sync();
    const observer = new ResizeObserver(() => void pane.sync());
    observer.observe(element);
    const onWindow = () => void pane.sync();
    window.addEventListener("resize", onWindow);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", onWindow);
      controllerRef.current = null;
      void pane.dispose();
    };
  }, [core, paneId, url]);

  useEffect(() => void controllerRef.current?.sync(), [visible]);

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
  if (preview && typeof preview.localPath === "string") return <FilePreview preview={preview as PreviewDescriptor} />;
  return <div className="file-preview">{t("ws.preview.unavailable", { path: "" })}</div>;
}
