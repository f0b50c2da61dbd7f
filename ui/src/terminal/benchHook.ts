import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal } from "@xterm/xterm";

// Measurements for the terminal benchmark, reachable only in windows driven by WebDriver:
// when each prompt mark was parsed, a bare emulator drawing the same output, and how long
// a keystroke takes to come back from a shell.
const markTimes = new Map<string, Array<{ kind: string; at: number }>>();
const enabled = typeof navigator !== "undefined" && navigator.webdriver;

export function noteMark(paneId: string, kind: string): void {
  if (!enabled) return;
  const list = markTimes.get(paneId) ?? [];
  list.push({ kind, at: performance.now() });
  if (list.length > 1000) list.splice(0, list.length - 1000);
  markTimes.set(paneId, list);
}

// The bytes `base64` prints for the benchmark's file: a xorshift32 stream from the seed,
// 76 characters a line, each line ended by the pseudo-terminal's CR LF.
export function benchOutput(seed: number, bytes: number): string {
  let x = seed >>> 0 || 1;
  const data = new Uint8Array(bytes);
  for (let i = 0; i < bytes; i++) {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    data[i] = x & 0xff;
  }
  const parts: string[] = [];
  for (let i = 0; i < bytes; i += 57) {
    let binary = "";
    for (const b of data.subarray(i, Math.min(bytes, i + 57))) binary += String.fromCharCode(b);
    parts.push(btoa(binary) + "\r\n");
  }
  return parts.join("");
}

// Writes the text into a fresh emulator of the pane's size laid over the pane, in pieces of
// 64 KiB, and resolves with the milliseconds until all of it was parsed.
async function bareWrite(paneId: string, model: Terminal, text: string, piece: number): Promise<number> {
  const host = document.querySelector<HTMLElement>(`.terminal-view[data-pane-id="${paneId}"]`);
  if (!host) throw new Error("no such pane");
  const rect = host.getBoundingClientRect();
  const box = document.createElement("div");
  Object.assign(box.style, { position: "fixed", left: `${rect.left}px`, top: `${rect.top}px`, width: `${rect.width}px`, height: `${rect.height}px`, zIndex: "5000", background: "#0d1117" });
  document.body.append(box);
  const { fontFamily, fontSize, lineHeight, scrollback, theme } = model.options;
  const term = new Terminal({ allowProposedApi: true, fontFamily, fontSize, lineHeight, scrollback, theme, cols: model.cols, rows: model.rows });
  term.open(box);
  try {
    term.loadAddon(new WebglAddon());
  } catch {
    // the DOM renderer then, as in the view
  }
  const start = performance.now();
  // xterm.js discards data past 50 MB of unparsed input, so even the bare emulator needs a
  // little flow control: it waits only above 8 MB unparsed (the view waits above 256 KiB).
  let pending = 0;
  for (let i = 0; i < text.length; i += piece) {
    const part = text.slice(i, i + piece);
    pending += part.length;
    const parsed = new Promise<void>((resolve) =>
      term.write(part, () => {
        pending -= part.length;
        resolve();
      }),
    );
    if (pending > 8_000_000) await parsed;
  }
  await new Promise<void>((resolve) => term.write("", resolve));
  // One more frame so the last screen was drawn, as in the view.
  await new Promise((r) => requestAnimationFrame(() => r(null)));
  const elapsed = performance.now() - start;
  term.dispose();
  box.remove();
  return elapsed;
}

// Types one character at a time into the pane (as typed input) until stop() says so, and
// returns the milliseconds each took to appear at the shell's cursor.
async function echoProbe(term: Terminal, stop: () => boolean, intervalMs: number): Promise<number[]> {
  const latencies: number[] = [];
  const letters = "abcdefghij";
  let n = 0;
  while (!stop() && latencies.length < 10_000) {
    const before = term.buffer.active.cursorX;
    const sent = performance.now();
    const echoed = new Promise<number>((resolve) => {
      const timer = setTimeout(() => {
        sub.dispose();
        resolve(Number.POSITIVE_INFINITY);
      }, 10_000);
      const sub = term.onWriteParsed(() => {
        if (term.buffer.active.cursorX !== before) {
          clearTimeout(timer);
          sub.dispose();
          resolve(performance.now() - sent);
        }
      });
    });
    term.input(letters[n++ % letters.length], true);
    latencies.push(await echoed);
    await new Promise((r) => setTimeout(r, intervalMs));
    // Keep the line short: Ctrl+U every 20 characters.
    if (n % 20 === 0) {
      term.input("\x15", true);
      await new Promise((r) => setTimeout(r, intervalMs));
    }
  }
  term.input("\x15", true);
  return latencies;
}

export function benchHook(terminals: Map<string, Terminal>) {
  return {
    markTimes: (paneId: string) => markTimes.get(paneId) ?? [],
    bareDraw: (paneId: string, seed: number, bytes: number) => {
      const model = terminals.get(paneId);
      if (!model) throw new Error("no such pane");
      return bareWrite(paneId, model, benchOutput(seed, bytes), 65_536);
    },
    // Probes pane `probeId` while pane `floodId` has not parsed another D mark.
    echoDuringFlood: (probeId: string, floodId: string, intervalMs: number) => {
      const term = terminals.get(probeId);
      if (!term) throw new Error("no such pane");
      const marks = () => (markTimes.get(floodId) ?? []).filter((m) => m.kind === "D").length;
      const doneAt = marks() + 1;
      return echoProbe(term, () => marks() >= doneAt, intervalMs);
    },
  };
}
