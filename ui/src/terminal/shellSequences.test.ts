import { describe, expect, it } from "vitest";

import { CommandTracker } from "./commandRecords";
import { headless, written } from "./headlessTerm.testSupport";
import { registerShellSequences, type SequenceHandlers } from "./shellSequences";

// A pane's emulator with the sequence readers, recording what reached each handler.
function pane(kind: SequenceHandlers["kind"] = "local") {
  const term = headless(60, 8);
  const chunk = { live: true, time: 0 };
  const seen: string[] = [];
  const tracker = new CommandTracker(term);
  registerShellSequences(term.parser, {
    kind,
    windowsLocal: false,
    chunk: () => chunk,
    tracker,
    mark: (mark, first) => seen.push(`mark ${mark.kind}${first ? " first" : ""}`),
    finished: (r) => seen.push(`finished ${r.state} ${r.exitCode} ${r.finishedAt! - r.startedAt}`),
    folder: (path) => seen.push(`folder ${path}`),
    freeType: (message, live) => seen.push(`freetype ${message} ${live}`),
    clipboard: (text) => seen.push(`clipboard ${text}`),
    progress: (p) => seen.push(`progress ${JSON.stringify(p)}`),
  });
  const feed = (data: string, live: boolean, time = 0) => {
    chunk.live = live;
    chunk.time = time;
    return written(term, data);
  };
  return { term, seen, feed, tracker };
}

const b64 = (s: string) => Buffer.from(s).toString("base64");

describe("sequences from the output", () => {
  it("acts on clipboard, progress and finished commands only in live output", async () => {
    const p = pane();
    const command = "\x1b]133;A\x07$ \x1b]133;B\x07make\r\n\x1b]133;C\x07";
    const replay = `${command}\x1b]133;D;2\x07\x1b]52;c;${b64("old")}\x07\x1b]9;4;1;50\x07\x1b]633;OmbrelFreeType;ready;1:1\x07`;
    await p.feed(replay, false);
    expect(p.seen).toEqual(["mark A first", "mark B", "mark C", "mark D", "freetype ready;1:1 false"]);
    p.seen.length = 0;
    await p.feed(command, true, 1000);
    await p.feed(`\x1b]9;4;1;50\x07\x1b]52;c;${b64("new ✓")}\x07\x1b]633;D;0\x07\x1b]9;4;0\x07`, true, 4000);
    expect(p.seen).toEqual([
      "mark A",
      "mark B",
      "mark C",
      'progress {"state":1,"value":50}',
      "clipboard new ✓",
      "mark D",
      "finished success 0 3000",
      "progress null",
    ]);
  });

  it("takes working folders from OSC 7 always and from OmbrelCwd in local panes only", async () => {
    const local = pane("local");
    await local.feed("\x1b]7;file://box/home/a%20b\x1b\\\x1b]633;OmbrelCwd;C:\\work\x07\x1b]7;relative\x07", true);
    expect(local.seen).toEqual(["folder /home/a b", "folder C:/work"]);
    const remote = pane("ssh");
    await remote.feed("\x1b]633;OmbrelCwd;C:\\work\x07\x1b]7;/srv\x07", true);
    expect(remote.seen).toEqual(["folder /srv"]);
  });

  it("consumes malformed and unknown records without printing them", async () => {
    const p = pane();
    await p.feed("\x1b]133;Z\x07\x1b]633;E;ls\x07\x1b]52;x;!!\x07\x1b]9;4;9\x07\x1b]7;nope\x07ok", true);
    expect(p.seen).toEqual([]);
    expect(p.term.buffer.active.getLine(0)?.translateToString(true)).toBe("ok");
    expect(p.tracker.integrated).toBe(false);
  });
});
