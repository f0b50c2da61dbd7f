// Terminal view throughput in the real window: a local bash pane prints N MiB of `base64`
// output through the core and the view's paced writer; the baseline, in the same page and
// run, is a bare emulator of the same size writing the same bytes. Meanwhile a second pane
// echoes a keystroke every 50 ms, and each echo's delay is recorded.
// Run by build/bench/bench_terminal_view (full size 50 MiB; a smoke size for scripts/test.sh).
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { quit, startApp } from "../tests/e2e/support.mjs";

const MIB = Number(process.env.OMBREL_BENCH_VIEW_MIB ?? 50);
const ROUNDS = Number(process.env.OMBREL_BENCH_VIEW_ROUNDS ?? (MIB >= 10 ? 2 : 1));
const SEED = 0x2545f491;
// base64 turns 57 bytes into a line of 76 characters and CR LF.
const inputBytes = Math.floor((MIB * 1024 * 1024 * 57) / 78);

// The same xorshift32 stream the page uses for its baseline.
function benchBytes(seed, bytes) {
  let x = seed >>> 0 || 1;
  const data = Buffer.alloc(bytes);
  for (let i = 0; i < bytes; i++) {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    data[i] = x & 0xff;
  }
  return data;
}

const hook = (driver, script, ...args) => driver.executeScript(`const h = window.__ombrelTest; ${script}`, ...args);
const activePanes = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('.tab-panel:not([hidden]) .terminal-view[data-pane-id]')].map((e) => e.dataset.paneId)");
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length - 1) * p))];

test(`terminal view draws ${MIB} MiB of base64 against a bare emulator`, async (t) => {
  const file = path.join(process.env.OMBREL_E2E_SCRATCH, "bench-input.bin");
  await writeFile(file, benchBytes(SEED, inputBytes));
  const driver = await startApp();
  try {
    await driver.manage().setTimeouts({ script: 170_000 });
    await driver.wait(() => driver.executeScript("return !document.getElementById('splash')"), 15_000);
    await hook(driver, "h.useLocalShell('/bin/bash')");
    await (await driver.executeScript("return document.querySelector('.tab-new')")).click();
    await driver.wait(async () => (await activePanes(driver)).length === 1, 10_000);
    // The split menu asks for the direction, then for what the new pane opens.
    const menuItem = (selector) => driver.wait(async () => (await driver.executeScript(`return document.querySelector('.popup-menu ${selector}')`)) || false, 5_000);
    await (await driver.executeScript("return document.querySelector('.tab-panel:not([hidden]) .pane-split')")).click();
    await (await menuItem(".split-row")).click();
    await (await menuItem(".split-source.split-local")).click();
    await driver.wait(async () => (await activePanes(driver)).length === 2, 10_000);
    const [flood, probe] = await activePanes(driver);
    for (const id of [flood, probe]) await driver.wait(() => hook(driver, "return h.integrated(arguments[0])", id), 15_000);
    const input = await driver.executeScript(`return document.querySelector('.terminal-view[data-pane-id="${flood}"] .xterm-helper-textarea')`);

    const results = [];
    for (let round = 0; round < ROUNDS; round++) {
      // The view: from the command's C mark to its D mark as the emulator parsed them.
      const marksBefore = await hook(driver, "return h.bench.markTimes(arguments[0]).length", flood);
      await driver.executeScript(
        "window.__benchProbe = window.__ombrelTest.bench.echoDuringFlood(arguments[0], arguments[1], 50)",
        probe,
        flood,
      );
      await input.sendKeys(`base64 ${file}\n`);
      const viewMs = await driver.executeAsyncScript(
        `const [id, from, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
         const poll = () => {
           const marks = window.__ombrelTest.bench.markTimes(id).slice(from);
           const end = marks.findIndex((m) => m.kind === "D");
           const start = marks.slice(0, end).findLastIndex((m) => m.kind === "C");
           if (end >= 0 && start >= 0) done(marks[end].at - marks[start].at);
           else setTimeout(poll, 20);
         };
         poll();`,
        flood,
        marksBefore,
      );
      const latencies = await driver.executeAsyncScript(
        "const done = arguments[arguments.length - 1]; window.__benchProbe.then(done, (e) => done({ failed: String(e) }))",
      );
      if (!Array.isArray(latencies)) throw new Error(`echo probe failed: ${JSON.stringify(latencies)}`);
      // The baseline: the same bytes into a bare emulator laid over the pane.
      const bareMs = await driver.executeAsyncScript(
        "const done = arguments[arguments.length - 1]; window.__ombrelTest.bench.bareDraw(arguments[0], arguments[1], arguments[2]).then(done, (e) => done(String(e)))",
        flood,
        SEED,
        inputBytes,
      );
      if (typeof bareMs !== "number") throw new Error(`baseline failed: ${bareMs}`);
      const sorted = [...latencies].sort((a, b) => a - b);
      results.push({
        round: round + 1,
        outputMiB: MIB,
        viewMs: Math.round(viewMs),
        bareMs: Math.round(bareMs),
        viewOverBare: Number((viewMs / bareMs).toFixed(3)),
        viewMiBps: Number((MIB / (viewMs / 1000)).toFixed(1)),
        bareMiBps: Number((MIB / (bareMs / 1000)).toFixed(1)),
        echoes: sorted.length,
        echoP50Ms: sorted.length ? Math.round(percentile(sorted, 0.5)) : null,
        echoP95Ms: sorted.length ? Math.round(percentile(sorted, 0.95)) : null,
        echoMaxMs: sorted.length ? Math.round(sorted.at(-1)) : null,
      });
      // Clear the pane before the next round so both start from the same screen, and let
      // the command finish so its marks are not taken for the next round's.
      const marksNow = await hook(driver, "return h.bench.markTimes(arguments[0]).length", flood);
      await input.sendKeys("clear\n");
      await driver.wait(
        () => hook(driver, "return h.bench.markTimes(arguments[0]).slice(arguments[1]).some((m) => m.kind === 'D')", flood, marksNow),
        10_000,
      );
    }
    const text = results.map((r) => JSON.stringify(r)).join("\n") + "\n";
    t.diagnostic(text);
    if (process.env.OMBREL_BENCH_RESULT) await writeFile(process.env.OMBREL_BENCH_RESULT, text);
  } finally {
    await quit(driver);
  }
});
