// The player: a read-only emulator at the cast's own size, scaled to fit its pane, with play,
// pause, speed and seek; a text recording is written whole into an emulator that fits.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { getSettings } from "../stores/settingsStore";
import { displayOptions } from "../terminal/session/displaySettings";
import { registerTerminal } from "../terminal/testHook";
import type { Cast } from "./castFile";
import { CastPlayback, clockText, SPEEDS } from "./castPlayback";

export const PLAYER_ID = "recording-player";

function playerTerminal(size?: { cols: number; rows: number }): Terminal {
  return new Terminal({
    ...displayOptions(getSettings()),
    ...(size ?? {}),
    disableStdin: true,
    cursorStyle: "underline",
    cursorBlink: false,
    scrollback: 5000,
  });
}

// Shrinks the emulator's element to its frame without changing its columns and rows.
function fitByScale(frame: HTMLElement, screen: HTMLElement): () => void {
  const apply = () => {
    const natural = { width: screen.scrollWidth, height: screen.scrollHeight };
    if (!natural.width || !natural.height) return;
    const scale = Math.min(1, frame.clientWidth / natural.width, frame.clientHeight / natural.height);
    screen.style.transform = `scale(${scale})`;
  };
  const observer = new ResizeObserver(apply);
  observer.observe(frame);
  observer.observe(screen);
  apply();
  return () => observer.disconnect();
}

interface Shown {
  position: number;
  playing: boolean;
  speed: number;
}

export function CastPlayer({ cast }: { cast: Cast }) {
  const { t } = useTranslation();
  const frameRef = useRef<HTMLDivElement>(null);
  const screenRef = useRef<HTMLDivElement>(null);
  const playbackRef = useRef<CastPlayback | null>(null);
  const [shown, setShown] = useState<Shown>({ position: 0, playing: false, speed: 1 });
  const duration = cast.frames.at(-1)?.t ?? 0;

  useEffect(() => {
    const term = playerTerminal({ cols: cast.header.width, rows: cast.header.height });
    term.open(screenRef.current!);
    const unregister = registerTerminal(PLAYER_ID, term);
    const stopScaling = fitByScale(frameRef.current!, screenRef.current!);
    const playback = (playbackRef.current = new CastPlayback(cast, { write: (data) => term.write(data) }));
    const publish = () => setShown({ position: playback.position, playing: playback.playing, speed: playback.speed });
    playback.play();
    let last = performance.now();
    let frame = requestAnimationFrame(function tick(now) {
      const wasPlaying = playback.playing;
      playback.advance(now - last);
      last = now;
      if (wasPlaying) publish();
      frame = requestAnimationFrame(tick);
    });
    publish();
    return () => {
      cancelAnimationFrame(frame);
      playbackRef.current = null;
      stopScaling();
      unregister();
      term.dispose();
    };
  }, [cast]);

  const act = (change: (p: CastPlayback) => void) => {
    const p = playbackRef.current;
    if (!p) return;
    change(p);
    setShown({ position: p.position, playing: p.playing, speed: p.speed });
  };

  return (
    <div
      className="recording-player"
      tabIndex={0}
      onKeyDown={(e) => {
        if (e.key !== " ") return;
        e.preventDefault();
        act((p) => p.toggle());
      }}
    >
      <div className="player-frame" ref={frameRef}>
        <div className="player-screen" ref={screenRef} />
      </div>
      <div className="player-controls">
        <button type="button" data-action="play-pause" onClick={() => act((p) => p.toggle())}>
          {shown.playing ? t("recordings.pause") : t("recordings.play")}
        </button>
        <input
          type="range"
          name="seek"
          aria-label={t("recordings.seek")}
          min={0}
          max={1}
          step={0.001}
          value={duration > 0 ? shown.position / duration : 0}
          onChange={(e) => {
            const fraction = Number(e.currentTarget.value);
            act((p) => p.seek(fraction));
          }}
        />
        <span className="player-clock">
          {clockText(shown.position)} / {clockText(duration)}
        </span>
        <select name="speed" aria-label={t("recordings.speed")} value={shown.speed} onChange={(e) => act((p) => (p.speed = Number(e.currentTarget.value)))}>
          {SPEEDS.map((speed) => (
            <option key={speed} value={speed}>
              {speed}×
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}

export function TextRecording({ text }: { text: string }) {
  const screenRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const term = playerTerminal();
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(screenRef.current!);
    const refit = () => {
      try {
        fit.fit();
      } catch {
        // not laid out yet
      }
    };
    refit();
    const observer = new ResizeObserver(refit);
    observer.observe(screenRef.current!);
    const unregister = registerTerminal(PLAYER_ID, term);
    term.write(text.replace(/\r?\n/g, "\r\n"));
    return () => {
      observer.disconnect();
      unregister();
      term.dispose();
    };
  }, [text]);
  return (
    <div className="recording-player text-recording">
      <div className="player-text" ref={screenRef} />
    </div>
  );
}
