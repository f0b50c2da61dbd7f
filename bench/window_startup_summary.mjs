// Appends the medians of bench_window_startup's rounds (one JSON line each in the file given)
// and the window's ratios to both baselines.
import { appendFile, readFile } from "node:fs/promises";

const file = process.argv[2];
const rounds = (await readFile(file, "utf8")).split("\n").filter(Boolean).map((line) => JSON.parse(line)).filter((r) => r.window);
const median = (values) => {
  const sorted = values.filter((v) => typeof v === "number" && !Number.isNaN(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ratio = (a, b) => (a === null || !b ? null : Number((a / b).toFixed(2)));
const summary = { rounds: rounds.length };
for (const key of ["launchToPromptMs", "navigationToPromptMs", "launchToWebProcessMs", "rssMiB", "pssMiB", "coreRssMiB"]) {
  const m = (side) => median(rounds.map((r) => r[side][key]));
  summary[key] = { window: m("window"), bare: m("bare"), bareWebgl: m("bareWebgl") };
  summary[key].windowOverBare = ratio(summary[key].window, summary[key].bare);
  summary[key].windowOverBareWebgl = ratio(summary[key].window, summary[key].bareWebgl);
}
summary.windowLaunchToSplashGoneMs = median(rounds.map((r) => r.window.launchToSplashGoneMs));
await appendFile(file, JSON.stringify({ medians: summary }) + "\n");
