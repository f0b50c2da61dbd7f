// Answering GTK's own file dialogs under Xvfb as a user would, through xdotool. No window
// manager runs there, so the dialog is found by its exact title and focused first.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);
const xdotool = (...args) => run("xdotool", args, { timeout: 15_000 });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const visibleDialog = (title) =>
  xdotool("search", "--onlyvisible", "--name", `^${title}$`).then(({ stdout }) => stdout.trim().split("\n")[0], () => "");

async function dialogWindow(title, limitMs) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const found = await visibleDialog(title);
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`no "${title}" dialog appeared`);
    await pause(200);
  }
}

async function closedWithin(title, limitMs) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    if (!(await visibleDialog(title))) return true;
    await pause(200);
  }
  return false;
}

// Each step is one xdotool command's arguments, e.g. ["key", "--clearmodifiers", "Return"].
// A busy machine can lose keys typed before the dialog is ready for them, so the steps are
// played again, from the start, while the dialog stays open.
export async function answerDialog(title, steps, limitMs = 60_000) {
  const deadline = Date.now() + limitMs;
  let window = await dialogWindow(title, limitMs);
  for (let attempt = 1; ; attempt += 1) {
    await xdotool("windowfocus", "--sync", window);
    await pause(300 * attempt);
    for (const step of steps) {
      await xdotool(...step);
      await pause(500 * attempt);
    }
    if (await closedWithin(title, 3_000)) return;
    if (await confirmedAgain(title, steps.at(-1))) return;
    if (Date.now() > deadline) throw new Error(`the "${title}" dialog stayed open`);
    window = await visibleDialog(title);
    if (!window) return;
  }
}

// A path typed into the location field can open its completion list late on a busy machine,
// and the Return meant for the dialog then only picks the list's entry. One more Return, with
// the dialog focused again, accepts the path the field now holds.
async function confirmedAgain(title, lastStep) {
  const window = await visibleDialog(title);
  if (!window) return true;
  if (lastStep?.at(-1) === "Return") {
    await xdotool("windowfocus", "--sync", window);
    await pause(300);
    await xdotool(...lastStep);
  }
  return closedWithin(title, 10_000);
}

// The location field of an open or save dialog, a path typed over what it holds, and Enter.
// The folder part goes first and the name after a pause: the field completes names from a
// folder listing it reads in the background, and on a busy machine a completion arriving
// in the middle of the typing could take the name's first keys.
export const typePath = (path) => {
  const slash = path.lastIndexOf("/");
  return [
    ["key", "--clearmodifiers", "ctrl+l"],
    ["key", "--clearmodifiers", "ctrl+a"],
    ["type", "--clearmodifiers", "--delay", "30", path.slice(0, slash + 1)],
    ["type", "--clearmodifiers", "--delay", "30", path.slice(slash + 1)],
    ["key", "--clearmodifiers", "Return"],
  ];
};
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
