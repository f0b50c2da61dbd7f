// Commands and events with their types: arguments come from the command table (see
// commandTable.ts), replies and event payloads from payloads.ts. A command whose reply the
// page does not read yet replies `unknown`.
import type { HostProfile } from "../config/defaults";
import { COMMAND_TABLE } from "./commandTable";
import type {
  AttachReply,
  ConnectionsInitializeReply,
  CoreObject,
  HostProbeReply,
  OutputEvent,
  RecorderStopReply,
  SerialPortDescriptor,
  ShellInfo,
  UnreadableDocument,
} from "./payloads";

export type CommandName = keyof typeof COMMAND_TABLE;
type ArgSpecs<C extends CommandName> = (typeof COMMAND_TABLE)[C]["args"];

// Named structures of the table's argument kinds.
interface NamedKinds {
  HostProfile: HostProfile;
  TrayHost: { id: string; label: string };
  TrayPluginItem: { id: string; label: string };
  Bounds: { x: number; y: number; width: number; height: number };
}

type Split<T extends string> = T extends `${infer Head}|${infer Rest}` ? Head | Split<Rest> : T;

// The TypeScript type of an argument kind ("text", "u16", "list<text>", "enum<a|b>" …).
export type KindType<K extends string> = K extends "text"
  ? string
  : K extends "u8" | "u16" | "u32" | "u64" | "size"
    ? number
    : K extends "bool"
      ? boolean
      : K extends "bytes"
        ? number[]
        : K extends "json"
          ? unknown
          : K extends `enum<${infer Values}>`
            ? Split<Values>
            : K extends `list<pair<${infer A},${infer B}>>`
              ? Array<[KindType<A>, KindType<B>]>
              : K extends `list<${infer Item}>`
                ? Array<KindType<Item>>
                : K extends `map<${infer Value}>`
                  ? Record<string, KindType<Value>>
                  : K extends keyof NamedKinds
                    ? NamedKinds[K]
                    : CoreObject;

type Required<S> = S extends readonly [infer Name extends string, infer Kind extends string, false]
  ? Kind extends "context"
    ? never
    : { [N in Name]: KindType<Kind> }
  : never;
type Optional<S> = S extends readonly [infer Name extends string, infer Kind extends string, true]
  ? { [N in Name]?: KindType<Kind> | null }
  : never;
type Merge<U> = (U extends unknown ? (u: U) => void : never) extends (u: infer I) => void ? I : never;
type Flatten<T> = { [K in keyof T]: T[K] };

// The arguments the page passes: every table argument but the core's own context.
export type CommandArgs<C extends CommandName> = Flatten<
  Merge<Required<ArgSpecs<C>[number]> | Optional<ArgSpecs<C>[number]> | Record<never, never>>
>;

interface CommandReplies {
  list_shells: ShellInfo[];
  store_read: string | UnreadableDocument;
  store_write: null;
  pty_create: string;
  pty_attach: AttachReply;
  ssh_attach_channel: AttachReply;
  serial_attach: AttachReply;
  serial_create: string;
  serial_list: SerialPortDescriptor[];
  connections_initialize: ConnectionsInitializeReply;
  transfers_health: string | null;
  transfers_snapshot: unknown[];
  host_probe: HostProbeReply;
  read_clipboard_text: string;
  write_clipboard_text: null;
  recorder_stop: RecorderStopReply;
  font_cache_download: string;
  app_data_dir: string;
  pick_local_save_path: string | null;
}

export type CommandReply<C extends CommandName> = C extends keyof CommandReplies ? CommandReplies[C] : unknown;

// Event names, those built from ids as patterns, with their payloads.
export interface EventPayloads {
  "connections://changed": CoreObject;
  "connections://host-key": CoreObject;
  "connections://host-key-closed": string;
  "connections://progress": CoreObject;
  "monitor://changed": CoreObject;
  "transfers://changed": CoreObject;
  "transfers://persistence-error": string;
  "tray://new-local-terminal": null;
  "tray://open-ssh-host": string;
  "tray://plugin-item": string;
  "system-proxy-changed": CoreObject;
  "forward://changed": CoreObject;
  "sync://progress": CoreObject;
  [chunk: `${"pty" | "sshch" | "serial"}://${string}/chunk`]: OutputEvent;
  [exit: `${"pty" | "sshch" | "serial"}://${string}/exit`]: number | null;
}

export type EventName = keyof EventPayloads;
