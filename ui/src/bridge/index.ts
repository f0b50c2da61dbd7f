// The page's one way to the core: commands through the WebKit message handler, events
// through scripts the core evaluates in the page. The same object is reachable as
// window.__ombrelIpc so end-to-end tests can call commands directly.

import { coreOver, type EventCallback, type Invoke, type Listen, type Unlisten } from "./core";

export type { Core, Invoke, Listen } from "./core";

type Envelope = { ok: unknown } | { okBytes: string } | { err: unknown };

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

export interface Ipc {
  invoke: Invoke;
  listen: Listen;
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __ombrelIpc?: Ipc;
    __ombrelEvents?: (batch: Array<[string, unknown]>) => void;
  }
}

const listeners = new Map<string, Set<EventCallback>>();

// Replies that are file content come as Base64 (the reply channel carries no buffers).
export function bytesOfBase64(text: string): ArrayBuffer {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

// Resolves with the reply value (an ArrayBuffer for a command that replies with bytes); rejects with the exact error value the core sent (an
// AppError object or a plain string), never a wrapped Error.
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.ombrel;
  if (!handler) return Promise.reject("command bridge unavailable");
  let message: string;
  try {
    // JSON text, so that values the message channel cannot carry (functions, BigInt) fail
    // here instead of leaving the call unanswered.
    message = JSON.stringify({ cmd: name, args });
  } catch (error) {
    return Promise.reject(`arguments of ${name} are not JSON: ${String(error)}`);
  }
  return handler.postMessage(message).then((reply) => {
    const envelope = reply as Envelope;
    if (envelope && typeof envelope === "object" && "ok" in envelope) return envelope.ok as T;
    if (envelope && typeof envelope === "object" && "okBytes" in envelope) return bytesOfBase64(envelope.okBytes) as T;
    throw (envelope as { err: unknown }).err;
  });
}

// Registers `callback` for the event `name`; resolves once the core delivers that event to
// the page, with the function that removes the callback again.
export async function listen(name: string, callback: EventCallback): Promise<Unlisten> {
  const eventId = await invoke<number>("plugin:event|listen", { event: name });
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  const entry: EventCallback = (payload) => callback(payload);
  set.add(entry);
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    set!.delete(entry);
    if (set!.size === 0) listeners.delete(name);
    invoke("plugin:event|unlisten", { event: name, eventId }).catch(() => {});
  };
}

// The address under which the local-file protocol serves an absolute path.
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

function deliver(batch: Array<[string, unknown]>): void {
  for (const [name, payload] of batch) {
    const set = listeners.get(name);
    if (!set) continue;
    for (const callback of [...set]) {
      try {
        callback(payload);
      } catch (error) {
        console.error(`listener of ${name} failed`, error);
      }
    }
  }
}

window.__ombrelEvents = deliver;
export const ipc: Ipc = { invoke, listen, convertFileSrc };
// The one way to the core; main.tsx hands it to the services.
export const core = coreOver(invoke, listen);
export const { call, listenTo } = core;
window.__ombrelIpc = ipc;
