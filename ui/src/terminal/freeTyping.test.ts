import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { editableText, FreeTypingSession } from "./freeTyping";

// A line editor as the shell integration drives it: RS GS letters move, delete and query;
// other bytes are typed at the cursor. It answers through the session like the real
// shell's output would, after a tick.
function fakeShell(options: { kind?: string; silent?: boolean; misbehave?: boolean } = {}) {
  const shell = { line: "", cursor: 0, pid: 77, prompt: 1, sent: [] as string[] };
  const session: FreeTypingSession = new FreeTypingSession({
    send(data) {
      shell.sent.push(data);
      let rest = data;
      while (rest) {
        const m = /^\x1e\x1d([QLRD])/.exec(rest);
        if (m) {
          rest = rest.slice(3);
          const chars = [...shell.line];
          if (m[1] === "L") shell.cursor = Math.max(0, shell.cursor - 1);
          if (m[1] === "R") shell.cursor = Math.min(chars.length, shell.cursor + (options.misbehave ? 2 : 1));
          if (m[1] === "D") shell.line = [...chars.slice(0, shell.cursor), ...chars.slice(shell.cursor + 1)].join("");
          if (m[1] === "Q" && !options.silent) {
            const c = [...shell.line];
            const left = encodeURIComponent(c.slice(0, shell.cursor).join(""));
            const right = encodeURIComponent(c.slice(shell.cursor).join(""));
            setTimeout(() => session.message(`snapshot;${shell.pid}:${shell.prompt};${left};${right}`, true), 1);
          }
          continue;
        }
        const [ch] = [...rest];
        rest = rest.slice(ch.length);
        if (ch === "\r") continue;
        const chars = [...shell.line];
        chars.splice(shell.cursor, 0, ch);
        shell.line = chars.join("");
        shell.cursor++;
      }
    },
  });
  const ready = () => session.message(`ready;${shell.pid}:${shell.prompt}${options.kind ? ";" + options.kind : ""}`, true);
  return { shell, session, ready };
}

describe("free typing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("moves the cursor and replaces a selection, checking each edit", async () => {
    const { shell, session, ready } = fakeShell({ kind: "bash" });
    ready();
    session.input("echo hello world");
    expect(shell.line).toBe("echo hello world");
    const move = session.moveTo(5);
    await vi.runAllTimersAsync();
    await move;
    expect(shell.cursor).toBe(5);
    const replace = session.replace(5, 10, "wörld");
    await vi.runAllTimersAsync();
    await replace;
    expect(shell.line).toBe("echo wörld world");
    expect(shell.cursor).toBe(10);
  });

  it("queues typing behind an edit", async () => {
    const { shell, session, ready } = fakeShell();
    ready();
    session.input("ab");
    const move = session.moveTo(0);
    session.input("X");
    await vi.runAllTimersAsync();
    await move;
    expect(shell.line).toBe("Xab");
  });

  it("blocks after an unanswered query until the next ready, sending queued typing as typed", async () => {
    const { shell, session, ready } = fakeShell({ silent: true });
    ready();
    const move = session.moveTo(0).catch((e: Error) => e.message);
    session.input("typed");
    expect(shell.line).toBe("");
    await vi.advanceTimersByTimeAsync(1999);
    expect(session.blocked).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await move).toBe("query timed out");
    expect(session.blocked).toBe(true);
    expect(session.ready).toBe(false);
    expect(shell.line).toBe("typed");
    await expect(session.moveTo(0)).rejects.toThrow("unavailable");
    shell.prompt++;
    ready();
    expect(session.ready).toBe(true);
  });

  it("blocks when the shell's text does not match the expected edit", async () => {
    const { session, ready } = fakeShell({ misbehave: true });
    ready();
    session.input("abcdef");
    const left = session.moveTo(0);
    await vi.runAllTimersAsync();
    await left;
    const edit = session.moveTo(1).catch((e: Error) => e.message);
    await vi.runAllTimersAsync();
    expect(await edit).toBe("Shell edit did not match");
    expect(session.blocked).toBe(true);
  });

  it.each([
    ["blocked;77:1", "free typing blocked", false],
    ["ready;77:2", "free typing blocked", true],
    ["snapshot;77:1;%E0%A4%A;", "undecodable snapshot", false],
  ])("a query answered by %s fails (%s); ready afterwards: %s", async (answer, error, readyAfter) => {
    const { session, ready, shell } = fakeShell({ silent: true });
    ready();
    const query = session.query().catch((e: Error) => e.message);
    session.message(answer, true);
    expect(await query).toBe(error);
    expect(session.ready).toBe(readyAfter);
    expect(shell.sent).toEqual(["\x1e\x1dQ"]);
  });

  it("ends the token on Enter, Ctrl+D, Ctrl+R and Ctrl+Z but not on a line feed inside a paste", () => {
    const { session, ready } = fakeShell();
    for (const key of ["\r", "\x04", "\x12", "\x1a", "a\nb"]) {
      ready();
      session.input(key);
      expect(session.ready, JSON.stringify(key)).toBe(false);
    }
    ready();
    session.input("\x1b[200~a\nb\x1b[201~");
    expect(session.ready).toBe(true);
  });

  it("ignores messages from replayed output and malformed tokens", () => {
    const { session } = fakeShell();
    session.message("ready;1:1", false);
    session.message("ready;abc", true);
    expect(session.ready).toBe(false);
  });

  it("uses the PowerShell keys", () => {
    const { session, shell } = fakeShell();
    session.message("ready;5:1;powershell", true);
    void session.query().catch(() => {});
    expect(shell.sent).toEqual(["\x1b[24~q"]);
  });

  it.each([
    ["plain text ✓", false, true],
    ["tab\there", false, false],
    ["zero\u200bwidth", false, false],
    ["e\u0301", false, false],
    ["two\nlines", false, false],
    ["two\nlines", true, true],
    ["x".repeat(32_768), false, true],
    ["x".repeat(32_769), false, false],
    ["é".repeat(16_385), false, false],
  ])("%j (bracketed %s) may be edited in: %s", (text, bracketed, ok) => {
    expect(editableText(text, bracketed)).toBe(ok);
  });
});
