// Times of the media player: minutes and seconds, with hours from one hour on.
export function mediaTime(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = String(whole % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

export const MEDIA_SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;
export const VIDEO_EXTENSIONS = new Set(["mp4", "webm", "mov", "m4v", "ogv"]);
export const SEEK_STEP = 5;
export const VOLUME_STEP = 0.1;
