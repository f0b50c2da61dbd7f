// Shapes of the replies and event payloads the page reads, as the core sends them.

export interface OutputChunk {
  seq: number;
  data: string;
  timestamp?: number;
}

// The backlog a terminal backend hands over on attach.
export interface AttachReply {
  backendId?: string;
  headSeq?: number;
  firstSeq?: number;
  truncated: boolean;
  chunks: OutputChunk[];
  running: boolean;
  exitCode?: number;
  // The token of the backend shell's environment records, when its shell is integrated.
  environmentToken?: string;
}

// An output event carries one chunk or a batch of them.
export type OutputEvent = OutputChunk | OutputChunk[];

// store_read's reply for a document it could not load, after moving the file aside.
export interface UnreadableDocument {
  unreadable: string;
  keptAs: string;
}

export interface ConnectionsInitializeReply {
  workspace?: unknown;
  connections?: unknown[];
  monitor?: unknown[];
  hostKeys?: unknown[];
}

export interface HostProbeReply {
  ok: boolean;
  latencyMs?: number;
  error?: string;
}

export interface SerialPortDescriptor {
  portName: string;
  kind?: string;
  manufacturer?: string;
  product?: string;
}

export interface RecorderStopReply {
  bytesWritten?: number;
  path?: string;
}

// A structure the core defines and the page passes through without reading.
export type CoreObject = Record<string, unknown>;

// One shell of list_shells; the user's login shell carries `login`.
export interface ShellInfo {
  path: string;
  name: string;
  login?: boolean;
}
