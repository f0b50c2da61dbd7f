// Editing the shell's command line from the view: the shell's line editor answers queries
// with the text left and right of its cursor, and the view moves the cursor and deletes
// through dedicated key sequences, checking the result after every edit.
export const QUERY_TIMEOUT_MS = 2000;
export const MAX_SNAPSHOT_RECORD = 100_000;
export const MAX_TEXT_BYTES = 32_768;
export const MAX_QUEUED_CHARS = 65_536;

export type ShellKind = "plain" | "bash" | "powershell";

export interface Snapshot {
  left: string;
  right: string;
}

export interface FreeTypeIO {
  // Bytes to the shell.
  send(data: string): void;
  // Holds the screen still while a query is out (synchronized output); returns the release.
  holdScreen?(): () => void;
}

export class FreeTypeError extends Error {}

const TOKEN = /^\d+:\d+$/;
// Control, format and combining characters never go through an edit.
const FORBIDDEN = /[\p{Cc}\p{Cf}\p{M}]/u;

// Text an edit may insert: no control, format or combining characters (line breaks only
// inside a bracketed paste) and at most 32 KiB in UTF-8.
export function editableText(text: string, bracketed = false): boolean {
  const body = bracketed ? text.replace(/\r\n|\r|\n/g, "") : text;
  if (FORBIDDEN.test(body)) return false;
  return new TextEncoder().encode(text).length <= MAX_TEXT_BYTES;
}

const length = (s: string) => [...s].length;

interface Pending {
  token: string;
  resolve(s: Snapshot): void;
  reject(e: Error): void;
  timer: ReturnType<typeof setTimeout>;
  release?: () => void;
}

export class FreeTypingSession {
  token: string | null = null;
  shell: ShellKind = "plain";
  blocked = false;
  generation = 0;
  private pending: Pending | null = null;
  private chain: Promise<void> = Promise.resolve();
  private queuedActions = 0;
  private typed: string[] = [];
  private typedChars = 0;

  constructor(private readonly io: FreeTypeIO) {}

  get ready(): boolean {
    return this.token !== null && !this.blocked;
  }

  get busy(): boolean {
    return this.queuedActions > 0;
  }

  // The text of one "OmbrelFreeType;" record after that prefix; only live output counts.
  message(data: string, live: boolean): void {
    if (!live) return;
    const parts = data.split(";");
    const [kind, token] = parts;
    if (kind === "ready" && token && TOKEN.test(token)) {
      if (this.pending && this.pending.token !== token) this.block("token changed");
      this.token = token;
      this.blocked = false;
      this.shell = parts[2] === "bash" || parts[2] === "powershell" ? parts[2] : "plain";
    } else if (kind === "blocked") {
      this.block("blocked by the shell");
      this.token = null;
    } else if (kind === "snapshot" && token) {
      this.snapshot(data, token);
    }
  }

  private snapshot(data: string, token: string): void {
    const pending = this.pending;
    if (!pending || pending.token !== token) return;
    const parts = data.split(";");
    let snap: Snapshot | null = null;
    if (data.length <= MAX_SNAPSHOT_RECORD && parts.length === 4) {
      try {
        snap = { left: decodeURIComponent(parts[2]), right: decodeURIComponent(parts[3]) };
      } catch {
        snap = null;
      }
    }
    this.settle();
    if (!snap) {
      this.block("undecodable snapshot");
      pending.reject(new FreeTypeError("undecodable snapshot"));
      return;
    }
    pending.resolve(snap);
  }

  private settle(): void {
    const pending = this.pending;
    this.pending = null;
    if (!pending) return;
    clearTimeout(pending.timer);
    pending.release?.();
  }

  // Typed bytes: Enter, a line feed outside a bracketed paste, Ctrl+D, Ctrl+R and Ctrl+Z end
  // the current token. While edits are queued the bytes wait behind them.
  input(data: string): void {
    const body = data.replace(/\x1b\[200~[\s\S]*?\x1b\[201~/g, "");
    if (/[\r\n\x04\x12\x1a]/.test(body)) this.token = null;
    if (!this.busy) {
      this.io.send(data);
      return;
    }
    this.typed.push(data);
    this.typedChars += data.length;
    if (this.typedChars > MAX_QUEUED_CHARS) this.block("too much queued input");
    else this.enqueue(async () => this.flushTyped());
  }

  private flushTyped(): void {
    const data = this.typed.join("");
    this.typed = [];
    this.typedChars = 0;
    if (data) this.io.send(data);
  }

  // Something went wrong: every queued action is dropped and typed input goes out as typed.
  block(_reason: string): void {
    this.blocked = true;
    this.generation++;
    const pending = this.pending;
    this.settle();
    pending?.reject(new FreeTypeError("free typing blocked"));
    this.flushTyped();
  }

  private key(letter: "Q" | "L" | "R" | "D"): string {
    return this.shell === "powershell" ? `\x1b[24~${letter.toLowerCase()}` : `\x1e\x1d${letter}`;
  }

  query(): Promise<Snapshot> {
    if (!this.ready) return Promise.reject(new FreeTypeError("free typing unavailable"));
    if (this.pending) return Promise.reject(new FreeTypeError("query in flight"));
    const token = this.token!;
    return new Promise<Snapshot>((resolve, reject) => {
      const release = this.shell === "bash" ? this.io.holdScreen?.() : undefined;
      const timer = setTimeout(() => {
        this.settle();
        this.block("query timed out");
        reject(new FreeTypeError("query timed out"));
      }, QUERY_TIMEOUT_MS);
      this.pending = { token, resolve, reject, timer, release };
      this.io.send(this.key("Q"));
    });
  }

  private enqueue<T>(action: () => Promise<T> | T): Promise<T> {
    const generation = this.generation;
    this.queuedActions++;
    const run = this.chain.then(async () => {
      if (generation !== this.generation) throw new FreeTypeError("cancelled");
      return action();
    });
    this.chain = run.then(
      () => void this.queuedActions--,
      () => void this.queuedActions--,
    );
    return run;
  }

  private async edit(keys: string, expected: (before: Snapshot) => Snapshot | null, before: Snapshot): Promise<void> {
    const want = expected(before);
    if (!want) throw new FreeTypeError("edit out of range");
    if (keys) this.io.send(keys);
    const after = await this.query();
    if (after.left !== want.left || after.right !== want.right) {
      this.block("edit mismatch");
      throw new FreeTypeError("Shell edit did not match");
    }
  }

  private moves(delta: number): string {
    return delta < 0 ? this.key("L").repeat(-delta) : this.key("R").repeat(delta);
  }

  // Moves the shell's cursor to the given character offset of its line.
  moveTo(offset: number): Promise<void> {
    return this.enqueue(async () => {
      const before = await this.query();
      const line = [...before.left, ...before.right];
      if (offset < 0 || offset > line.length) throw new FreeTypeError("edit out of range");
      await this.edit(this.moves(offset - length(before.left)), () => ({ left: line.slice(0, offset).join(""), right: line.slice(offset).join("") }), before);
    });
  }

  // Replaces characters [from, to) of the line with text; the cursor ends after the text.
  replace(from: number, to: number, text: string, bracketed = false): Promise<void> {
    if (!editableText(text, bracketed)) return Promise.reject(new FreeTypeError("text not editable"));
    return this.enqueue(async () => {
      const before = await this.query();
      const line = [...before.left, ...before.right];
      if (from < 0 || to < from || to > line.length) throw new FreeTypeError("edit out of range");
      const typed = bracketed ? `\x1b[200~${text}\x1b[201~` : text;
      const keys = this.moves(from - length(before.left)) + this.key("D").repeat(to - from) + typed;
      const inserted = [...text];
      await this.edit(keys, () => ({
        left: [...line.slice(0, from), ...inserted].join(""),
        right: line.slice(to).join(""),
      }), before);
    });
  }
}
