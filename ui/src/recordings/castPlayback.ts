// Playing a cast into an emulator: a position that advances with the elapsed time times the
// speed, frames written as the position passes them, and a seek that replays from a reset so
// the screen is the one playing would have reached.
import type { Cast, CastHeader } from "./castFile";

export const SPEEDS = [0.5, 1, 2, 4, 8] as const;

export interface PlaybackTarget {
  write(data: string): void;
}

// A full reset and the scrollback erased, sent in the data stream: the emulator's own reset
// call takes effect at once, ahead of writes still queued, and would mix two replays.
export const RESET_SEQUENCE = "\x1bc\x1b[3J";

// The dim line a reset screen starts with.
export function headerLine(header: CastHeader): string {
  const recorded = header.timestamp !== undefined ? ` · recorded ${new Date(header.timestamp * 1000).toISOString()}` : "";
  return `\x1b[2m📡 ${header.width}×${header.height}${recorded}\x1b[0m\r\n`;
}

// Minutes and two-digit seconds; "0:00" for a time that is not one.
export function clockText(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export class CastPlayback {
  position = 0;
  speed = 1;
  playing = false;
  // The first frame not written yet.
  private next = 0;

  constructor(
    private readonly cast: Cast,
    private readonly target: PlaybackTarget,
  ) {
    this.restart();
  }

  get duration(): number {
    return this.cast.frames.at(-1)?.t ?? 0;
  }

  play(): void {
    if (this.position >= this.duration) this.restart();
    this.playing = true;
  }

  pause(): void {
    this.playing = false;
  }

  toggle(): void {
    if (this.playing) this.pause();
    else this.play();
  }

  // One animation frame's worth of time.
  advance(elapsedMs: number): void {
    if (!this.playing) return;
    this.position = Math.min(this.duration, this.position + (elapsedMs / 1000) * this.speed);
    this.writeUpTo(this.position);
    if (this.position >= this.duration) this.playing = false;
  }

  // `fraction` of the duration, 0 to 1: a reset, the header line, then every frame up to
  // there in one write.
  seek(fraction: number): void {
    this.restart();
    this.position = Math.max(0, Math.min(1, fraction)) * this.duration;
    this.writeUpTo(this.position);
  }

  private restart(): void {
    this.target.write(RESET_SEQUENCE + headerLine(this.cast.header));
    this.position = 0;
    this.next = 0;
  }

  private writeUpTo(position: number): void {
    const { frames } = this.cast;
    let data = "";
    while (this.next < frames.length && frames[this.next].t <= position) data += frames[this.next++].data;
    if (data) this.target.write(data);
  }
}
