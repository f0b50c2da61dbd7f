// `hosts.execLocal`: a command run through a throw-away /bin/sh terminal, its whole output
// collected until the shell exits, or -1 once the time limit passed.
import type { Invoke, Listen } from "../bridge";

export interface LocalExecResult {
  stdout: string;
  stderr: string;
  exitCode: number;
}

const CONSUMER = "plugin-exec-local";
const DEFAULT_TIMEOUT_SECS = 60;

type Chunk = { seq?: number; data?: string };

export async function execLocal(core: { invoke: Invoke; listen: Listen }, command: string, options: { timeoutSecs?: number } = {}): Promise<LocalExecResult> {
  const timeoutMs = Math.max(0, Number(options.timeoutSecs ?? DEFAULT_TIMEOUT_SECS)) * 1000;
  const ptyId = await core.invoke<string>("pty_create", { shell: "/bin/sh", cols: 120, rows: 30, env: [] });
  const unlistens: Array<() => void> = [];
  let output = "";
  let finish!: (code: number) => void;
  const ended = new Promise<number>((resolve) => (finish = resolve));
  try {
    unlistens.push(
      await core.listen(`pty://${ptyId}/chunk`, (payload) => {
        const chunks = (Array.isArray(payload) ? payload : [payload]) as Chunk[];
        for (const c of chunks) {
          if (typeof c?.data === "string") output += c.data;
          // The terminal pump waits for acknowledgements; nobody draws this one.
          if (typeof c?.seq === "number") core.invoke("terminal_output_ack", { backendId: ptyId, consumerId: CONSUMER, seq: c.seq }).catch(() => {});
        }
      }),
    );
    unlistens.push(await core.listen(`pty://${ptyId}/exit`, (code) => finish(typeof code === "number" ? code : -1)));
    await core.invoke("terminal_output_subscribe", { backendId: ptyId, consumerId: CONSUMER });
    await core.invoke("pty_write", { ptyId, data: `${command}\nexit $?\n` });
    const timer = setTimeout(() => finish(-1), timeoutMs);
    const exitCode = await ended;
    clearTimeout(timer);
    return { stdout: output, stderr: "", exitCode };
  } finally {
    for (const unlisten of unlistens) unlisten();
    core.invoke("pty_kill", { ptyId }).catch(() => {});
  }
}
