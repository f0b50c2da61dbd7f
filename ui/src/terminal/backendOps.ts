import type { AttachReply, OutputChunk } from "../bridge/payloads";
import type { Invoke } from "../bridge";

export type BackendKind = "local" | "ssh" | "serial";

export type { AttachReply, OutputChunk } from "../bridge/payloads";
export interface BackendOps {
  kind: BackendKind;
  write(id: string, data: string): Promise<unknown>;
  resize(id: string, cols: number, rows: number): Promise<unknown>;
  attach(id: string, afterSeq: number | null): Promise<AttachReply>;
  detach(id: string): Promise<unknown>;
  kill(id: string): Promise<unknown>;
  outputEvent(id: string): string;
  exitEvent(id: string): string;
  recorderKind: "pty" | "ssh" | "serial";
}

export function backendOps(kind: string, invoke: Invoke): BackendOps {
  switch (kind) {
    case "local":
      return {
        kind,
        write: (ptyId, data) => invoke("pty_write", { ptyId, data }),
        resize: (ptyId, cols, rows) => invoke("pty_resize", { ptyId, cols, rows }),
        attach: (ptyId, afterSeq) => invoke<AttachReply>("pty_attach", { ptyId, afterSeq }),
        detach: (ptyId) => invoke("pty_detach", { ptyId }),
        kill: (ptyId) => invoke("pty_kill", { ptyId }),
        outputEvent: (id) => `pty://${id}/chunk`,
        exitEvent: (id) => `pty://${id}/exit`,
        recorderKind: "pty",
      };
    case "ssh":
      return {
        kind,
        write: (channelId, data) => invoke("ssh_write", { channelId, data }),
        resize: (channelId, cols, rows) => invoke("ssh_resize", { channelId, cols, rows }),
        attach: (channelId, afterSeq) => invoke<AttachReply>("ssh_attach_channel", { channelId, afterSeq }),
        detach: (channelId) => invoke("ssh_detach_channel", { channelId }),
        kill: (channelId) => invoke("connection_close_channel", { channelId }),
        outputEvent: (id) => `sshch://${id}/chunk`,
        exitEvent: (id) => `sshch://${id}/exit`,
        recorderKind: "ssh",
      };
    case "serial":
      return {
        kind,
        write: (serialId, data) => invoke("serial_write", { serialId, data }),
        resize: (serialId, cols, rows) => invoke("serial_resize", { serialId, cols, rows }),
        attach: (serialId, afterSeq) => invoke<AttachReply>("serial_attach", { serialId, afterSeq }),
        detach: (serialId) => invoke("serial_detach", { serialId }),
        kill: (serialId) => invoke("serial_kill", { serialId }),
        outputEvent: (id) => `serial://${id}/chunk`,
        exitEvent: (id) => `serial://${id}/exit`,
        recorderKind: "serial",
      };
    default:
      throw new Error(`backendOps: unsupported session kind: ${JSON.stringify(kind)}`);
  }
}

// An output event carries one chunk or a list of them.
export function chunksOf(payload: unknown): OutputChunk[] {
  const list = Array.isArray(payload) ? payload : [payload];
  const now = Date.now();
  return list
    .filter((c): c is OutputChunk => !!c && typeof c === "object" && typeof (c as OutputChunk).seq === "number")
    .map((c) => (typeof c.timestamp === "number" ? c : { ...c, timestamp: now }));
}
