// Answering GTK's own file dialogs under Xvfb as a user would, through xdotool. No window
// manager runs there, so the dialog is found by its exact title and focused first.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);
const xdotool = (...args) => run("xdotool", args, { timeout: 15_000 });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function dialogWindow(title, limitMs) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const found = await xdotool("search", "--onlyvisible", "--name", `^${title}$`).then(({ stdout }) => stdout.trim().split("\n")[0], () => "");
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`no "${title}" dialog appeared`);
    await pause(200);
  }
}

// Each step is one xdotool command's arguments, e.g. ["key", "--clearmodifiers", "Return"].
export async function answerDialog(title, steps, limitMs = 60_000) {
  const window = await dialogWindow(title, limitMs);
  await xdotool("windowfocus", "--sync", window);
  await pause(300);
  for (const step of steps) {
    await xdotool(...step);
    await pause(500);
  }
}

// The location field of an open or save dialog, a path typed into it, and Enter.
export const typePath = (path) => [
  ["key", "--clearmodifiers", "ctrl+l"],
  ["type", "--clearmodifiers", "--delay", "30", path],
  ["key", "--clearmodifiers", "Return"],
];
// A save dialog's name field holds the proposed name with only its stem selected: all of it
// is replaced by the typed path.
export const typeSavePath = (path) => [
  ["key", "--clearmodifiers", "ctrl+a"],
  ["type", "--clearmodifiers", "--delay", "30", path],
  ["key", "--clearmodifiers", "Return"],
];
export const pressKey = (key) => [["key", "--clearmodifiers", key]];

// Scripts that wait for a dialog must outlive a person answering it.
export const DIALOG_SCRIPT_TIMEOUT_MS = 120_000;
