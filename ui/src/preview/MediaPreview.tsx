import { useEffect, useRef, useState, type KeyboardEvent } from "react";

import { t } from "../i18n";
import { MEDIA_SPEEDS, mediaTime, SEEK_STEP, VIDEO_EXTENSIONS, VOLUME_STEP } from "./mediaTime";
import { extensionOf } from "./providers";
import { PreviewLoading, PreviewMessage } from "./PreviewStatus";
import { useAssetUrl } from "./useAssetUrl";

function Player({ url, video }: { url: string; video: boolean }) {
  const ref = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  const [failed, setFailed] = useState(false);
  const [time, setTime] = useState({ now: 0, length: 0 });
  const [speed, setSpeed] = useState(1);
  const wrapRef = useRef<HTMLDivElement>(null);
  // The keys act on the player, so it takes the focus when it appears.
  useEffect(() => wrapRef.current?.focus({ preventScroll: true }), []);

  const toggle = () => {
    const media = ref.current!;
    if (media.ended) media.currentTime = 0;
    if (media.paused) void media.play().catch(() => {});
    else media.pause();
  };
  const fullscreen = () => {
    if (!video) return;
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => {});
    else void ref.current?.requestFullscreen?.().catch(() => {});
  };
  const onKey = (event: KeyboardEvent) => {
    const media = ref.current!;
    const length = Number.isFinite(media.duration) ? media.duration : 0;
    const actions: Record<string, () => void> = {
      " ": toggle,
      ArrowLeft: () => (media.currentTime = Math.max(0, media.currentTime - SEEK_STEP)),
      ArrowRight: () => (media.currentTime = Math.min(length, media.currentTime + SEEK_STEP)),
      ArrowUp: () => {
        media.muted = false;
        media.volume = Math.min(1, media.volume + VOLUME_STEP);
      },
      ArrowDown: () => (media.volume = Math.max(0, media.volume - VOLUME_STEP)),
      m: () => (media.muted = !media.muted),
      f: fullscreen,
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  };
  if (failed) return <PreviewMessage text={t("preview.mediaFailed")} alert />;
  const common = {
    ref,
    src: url,
    controls: true,
    onError: () => setFailed(true),
    onTimeUpdate: () => setTime({ now: ref.current!.currentTime, length: ref.current!.duration }),
    onLoadedMetadata: () => setTime({ now: 0, length: ref.current!.duration }),
  };
  return (
    <div className="preview-media" tabIndex={0} onKeyDown={onKey} ref={wrapRef}>
      {video ? <video {...common} onClick={(e) => (e.preventDefault(), toggle())} onDoubleClick={fullscreen} /> : <audio {...common} />}
      <div className="preview-toolbar">
        <span className="preview-media-time">
          {mediaTime(time.now)} / {mediaTime(time.length)}
        </span>
        <label>
          {t("preview.media.speed")}
          <select
            value={speed}
            onChange={(e) => {
              const value = Number(e.currentTarget.value);
              setSpeed(value);
              ref.current!.playbackRate = value;
            }}
          >
            {MEDIA_SPEEDS.map((s) => (
              <option key={s} value={s}>
                {s}×
              </option>
            ))}
          </select>
        </label>
      </div>
    </div>
  );
}

export function MediaPreview({ path, name }: { path: string; name: string }) {
  const url = useAssetUrl(path);
  if (url.state === "loading") return <PreviewLoading name={name} />;
  if (url.state === "failed") return <PreviewMessage text={t("preview.mediaFailed")} alert />;
  return <Player url={url.value} video={VIDEO_EXTENSIONS.has(extensionOf(path) ?? "")} />;
}
