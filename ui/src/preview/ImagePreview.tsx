import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type WheelEvent } from "react";

import { describeError, t } from "../i18n";
import type { Core } from "../bridge/core";
import { useServices } from "../services/ServicesContext";
import { toast } from "../stores/toastStore";
import { extensionOf } from "./providers";
import { PreviewLoading, PreviewMessage } from "./PreviewStatus";
import { readPreviewBytes } from "./readPreview";
import { useAssetUrl } from "./useAssetUrl";
import { actualSize, fitted, KEY_ZOOM, PAN_STEP, rotated, wheelFactor, zoomAbout, type Size, type ViewState } from "./zoom";

const COPY_LIMIT = 16 * 1024 * 1024;

// The image at natural size as PNG bytes, for the clipboard. Drawn from its own bytes: an
// image from the local-file scheme is of another origin and would taint the canvas.
async function pngBytes(core: Core, path: string): Promise<number[]> {
  const bytes = await readPreviewBytes(core, path, COPY_LIMIT);
  const type = extensionOf(path) === "svg" ? "image/svg+xml" : "";
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    canvas.getContext("2d")!.drawImage(image, 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob) throw new Error("no PNG");
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  } finally {
    URL.revokeObjectURL(url);
  }
}

function Viewer({ url, path, name }: { url: string; path: string; name: string }) {
  const { core } = useServices();
  const stageRef = useRef<HTMLDivElement>(null);
  const [natural, setNatural] = useState<Size | null>(null);
  const [failed, setFailed] = useState(false);
  const [view, setView] = useState<ViewState>({ scale: 1, x: 0, y: 0, rotation: 0, fit: true });
  const drag = useRef<{ x: number; y: number } | null>(null);

  const stageSize = (): Size => {
    const r = stageRef.current?.getBoundingClientRect();
    return { width: r?.width ?? 0, height: r?.height ?? 0 };
  };
  // Pointer positions relative to the stage centre, where the offsets count from.
  const fromCentre = (clientX: number, clientY: number) => {
    const r = stageRef.current!.getBoundingClientRect();
    return { x: clientX - r.left - r.width / 2, y: clientY - r.top - r.height / 2 };
  };
  const refit = (rotation: ViewState["rotation"] = view.rotation) => natural && setView(fitted(stageSize(), natural, rotation));

  useEffect(() => {
    const stage = stageRef.current;
    if (!stage || !natural) return;
    const observer = new ResizeObserver(() => setView((v) => (v.fit ? fitted(stageSize(), natural, v.rotation) : v)));
    observer.observe(stage);
    return () => observer.disconnect();
  }, [natural]);

  const zoomCentre = (factor: number) => setView((v) => zoomAbout(v, factor, { x: 0, y: 0 }));
  const onKey = (event: KeyboardEvent) => {
    const actions: Record<string, () => void> = {
      "+": () => zoomCentre(KEY_ZOOM),
      "=": () => zoomCentre(KEY_ZOOM),
      "-": () => zoomCentre(1 / KEY_ZOOM),
      _: () => zoomCentre(1 / KEY_ZOOM),
      "0": () => refit(),
      "1": () => setView((v) => actualSize(v)),
      r: () => natural && setView((v) => rotated(v, stageSize(), natural)),
      R: () => natural && setView((v) => rotated(v, stageSize(), natural)),
      ArrowLeft: () => setView((v) => ({ ...v, x: v.x + PAN_STEP })),
      ArrowRight: () => setView((v) => ({ ...v, x: v.x - PAN_STEP })),
      ArrowUp: () => setView((v) => ({ ...v, y: v.y + PAN_STEP })),
      ArrowDown: () => setView((v) => ({ ...v, y: v.y - PAN_STEP })),
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  };
  const onWheel = (event: WheelEvent) => {
    const point = fromCentre(event.clientX, event.clientY);
    const factor = wheelFactor(event.deltaY, event.deltaMode, stageSize().height);
    setView((v) => zoomAbout(v, factor, point));
  };
  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    drag.current = { x: event.clientX, y: event.clientY };
    (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent) => {
    const from = drag.current;
    if (!from) return;
    drag.current = { x: event.clientX, y: event.clientY };
    setView((v) => ({ ...v, x: v.x + event.clientX - from.x, y: v.y + event.clientY - from.y, fit: false }));
  };
  const onDoubleClick = (event: React.MouseEvent) => {
    if (view.fit) setView((v) => actualSize(v, fromCentre(event.clientX, event.clientY)));
    else refit();
  };

  const copy = async () => {
    try {
      await core.invoke("copy_terminal_image", { png: await pngBytes(core, path) });
      toast.success(t("preview.image.copied"));
    } catch (error) {
      toast.error(t("preview.image.copyFailed"), describeError(error));
    }
  };
  const save = async () => {
    try {
      const ext = extensionOf(path);
      const dest = await core.invoke<string | null>("pick_local_save_path", { defaultName: name, extensions: ext ? [ext] : [] });
      if (!dest) return;
      await core.invoke("fs_copy_file", { src: path, dest });
      toast.success(t("preview.image.saved", { dest }));
    } catch (error) {
      toast.error(t("preview.image.saveFailed"), describeError(error));
    }
  };

  if (failed) return <PreviewMessage text={t("preview.imageFailed")} alert />;
  const transform = `translate(-50%, -50%) translate(${view.x}px, ${view.y}px) rotate(${view.rotation}deg) scale(${view.scale})`;
  return (
    <div className="preview-image">
      <div className="preview-toolbar">
        <span className="preview-zoom">{Math.round(view.scale * 100)}%</span>
        {natural && (
          <span className="preview-natural">
            {natural.width} × {natural.height}
          </span>
        )}
        <button type="button" data-action="zoom-out" title={t("preview.image.zoomOut")} onClick={() => zoomCentre(1 / KEY_ZOOM)}>
          −
        </button>
        <button type="button" data-action="zoom-in" title={t("preview.image.zoomIn")} onClick={() => zoomCentre(KEY_ZOOM)}>
          +
        </button>
        <button type="button" data-action="rotate" title={t("preview.image.rotate")} onClick={() => natural && setView((v) => rotated(v, stageSize(), natural))}>
          ⟳
        </button>
        <button type="button" data-action="fit" title={t("preview.image.fit")} onClick={() => refit()}>
          ⤢
        </button>
        <button type="button" data-action="actual-size" title={t("preview.image.actual")} onClick={() => setView((v) => actualSize(v))}>
          1:1
        </button>
        <button type="button" data-action="copy-image" title={t("preview.image.copy")} disabled={!natural} onClick={() => void copy()}>
          {t("preview.image.copy")}
        </button>
        <button type="button" data-action="save-image" title={t("preview.image.save")} onClick={() => void save()}>
          {t("preview.image.save")}
        </button>
      </div>
      <div
        ref={stageRef}
        className="preview-stage"
        tabIndex={0}
        onKeyDown={onKey}
        onWheel={onWheel}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={() => (drag.current = null)}
        onDoubleClick={onDoubleClick}
      >
        {/* SVG files are shown as images, never inlined, so their scripts never run. */}
        <img
          src={url}
          alt={name}
          draggable={false}
          style={{ transform, visibility: natural ? "visible" : "hidden" }}
          onLoad={(event) => {
            const image = event.currentTarget;
            const size = { width: image.naturalWidth, height: image.naturalHeight };
            setNatural(size);
            setView(fitted(stageSize(), size, 0));
            // The keys act on the stage, so it takes the focus once there is something to move.
            stageRef.current?.focus({ preventScroll: true });
          }}
          onError={() => setFailed(true)}
        />
      </div>
    </div>
  );
}

export function ImagePreview({ path, name }: { path: string; name: string }) {
  const url = useAssetUrl(path);
  if (url.state === "loading") return <PreviewLoading name={name} />;
  if (url.state === "failed") return <PreviewMessage text={t("preview.imageFailed")} alert />;
  return <Viewer url={url.value} path={path} name={name} />;
}
