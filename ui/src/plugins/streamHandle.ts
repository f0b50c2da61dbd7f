// A plugin's handle on a running program (a local process or an SSH exec stream): its output
// and exit arrive as core events, its input and kill go back as commands. The listeners are
// the plugin's and end with it.
import type { Invoke, Listen } from "../bridge";

export interface StreamChunk {
  seq: number;
  data: string;
  stream: string;
}
export interface StreamExit {
  code: number | null;
  error: string | null;
}

export interface StreamHandle {
  id: string;
  write(data: string): Promise<unknown>;
  kill(): Promise<unknown>;
  onData(callback: (chunk: StreamChunk) => void): () => void;
  onExit(callback: (exit: StreamExit) => void): () => void;
}

export interface StreamCommands {
  eventPrefix: "proc://" | "sshch://";
  idKey: string;
  write: string;
  kill: string;
}

export const PROCESS_STREAM: StreamCommands = { eventPrefix: "proc://", idKey: "procId", write: "process_write", kill: "process_kill" };
export const EXEC_STREAM: StreamCommands = { eventPrefix: "sshch://", idKey: "streamId", write: "ssh_exec_stream_write", kill: "ssh_exec_stream_kill" };

export interface StreamOwner {
  // Keeps a release function until the plugin is deactivated.
  hold(release: () => void): void;
  // Runs a plugin callback so that its failure is logged, not thrown into the event path.
  guard(what: string, run: () => void): void;
}

function chunkOf(payload: unknown): StreamChunk {
  const p = (payload && typeof payload === "object" ? payload : {}) as Record<string, unknown>;
  return { seq: Number(p.seq ?? 0), data: typeof p.data === "string" ? p.data : "", stream: typeof p.stream === "string" ? p.stream : "stdout" };
}

function exitOf(payload: unknown): StreamExit {
  if (payload && typeof payload === "object") {
    const p = payload as Record<string, unknown>;
    return { code: typeof p.code === "number" ? p.code : null, error: typeof p.error === "string" ? p.error : null };
  }
  return { code: typeof payload === "number" ? payload : null, error: null };
}

export async function openStreamHandle(id: string, commands: StreamCommands, core: { invoke: Invoke; listen: Listen }, owner: StreamOwner): Promise<StreamHandle> {
  const dataCallbacks = new Set<(chunk: StreamChunk) => void>();
  const exitCallbacks = new Set<(exit: StreamExit) => void>();
  const unlistens: Array<() => void> = [];
  const release = () => {
    for (const unlisten of unlistens.splice(0)) unlisten();
    dataCallbacks.clear();
    exitCallbacks.clear();
  };
  owner.hold(release);
  unlistens.push(
    await core.listen(`${commands.eventPrefix}${id}/chunk`, (payload) => {
      const chunk = chunkOf(payload);
      for (const cb of [...dataCallbacks]) owner.guard("onData", () => cb(chunk));
    }),
  );
  unlistens.push(
    await core.listen(`${commands.eventPrefix}${id}/exit`, (payload) => {
      const exit = exitOf(payload);
      for (const cb of [...exitCallbacks]) owner.guard("onExit", () => cb(exit));
      release();
    }),
  );
  const subscribe = <T,>(set: Set<T>, cb: T) => {
    set.add(cb);
    return () => void set.delete(cb);
  };
  return {
    id,
    write: (data) => core.invoke(commands.write, { [commands.idKey]: id, data }),
    kill: () => core.invoke(commands.kill, { [commands.idKey]: id }),
    onData: (cb) => subscribe(dataCallbacks, cb),
    onExit: (cb) => subscribe(exitCallbacks, cb),
  };
}
