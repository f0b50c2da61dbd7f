import { forgetShellCommand, reportShellCommand } from "../../workspace/closeRisk";
import { noteMark } from "../benchHook";
import { commandNotice } from "../notices";
import { usePaneSignals } from "../paneSignals";
import { registerShellSequences } from "../shellSequences";
import { featureOf, type Feature, type FeatureHost } from "./context";

const isWindowsHost = () => navigator.userAgent.includes("Windows");

// The shell's own sequences: prompt and command marks, the working folder, free-typing
// messages, OSC 52 clipboard writes (after the pane's consent) and progress.
export function installShellIntegration(host: FeatureHost): Feature {
  const { term, paneId, kind, tracker, idle, freeTyping, clipboardPolicy, clipboard } = host;
  const signals = usePaneSignals.getState;
  const sequences = registerShellSequences(term.parser, {
    kind,
    windowsLocal: kind === "local" && isWindowsHost(),
    chunk: () => host.chunk,
    tracker,
    mark(mark, first) {
      noteMark(paneId, mark.kind);
      if (first) idle.stop();
      // Closing asks first only while a command runs, once the shell reports its commands.
      reportShellCommand(paneId, mark.kind === "C");
      if (mark.kind === "A" || mark.kind === "D") signals().set(paneId, { progress: null });
    },
    finished(record) {
      host.commandFinished();
      if (record.finishedAt !== undefined) commandNotice(host.core, paneId, record.state, record.exitCode, record.finishedAt - record.startedAt);
    },
    folder(path) {
      tracker.cwd = path;
      signals().set(paneId, { cwd: path });
    },
    freeType: (message, isLive) => freeTyping.message(message, isLive),
    clipboard(text) {
      void clipboardPolicy.mayWrite().then((allowed) => allowed && clipboard.write(text));
    },
    progress(progress) {
      if (host.paneOnline()) signals().set(paneId, { progress });
    },
  });
  return featureOf(...sequences, () => forgetShellCommand(paneId));
}
