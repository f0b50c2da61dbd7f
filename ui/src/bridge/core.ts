import type { CommandArgs, CommandName, CommandReply, EventName, EventPayloads } from "./commands";

export type EventCallback = (payload: unknown) => void;
export type Unlisten = () => void;
export type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;
export type Listen = (name: string, callback: EventCallback) => Promise<Unlisten>;

type Call = <C extends CommandName>(
  name: C,
  ...args: Record<never, never> extends CommandArgs<C> ? [CommandArgs<C>?] : [CommandArgs<C>]
) => Promise<CommandReply<C>>;
type ListenTo = <E extends EventName>(name: E, callback: (payload: EventPayloads[E]) => void) => Promise<Unlisten>;

// The page's way to the core as the services hand it around: commands and events typed by
// the command map, plus the untyped pair for names built at run time (plugins, the event
// plugin) and for transports that tests put in.
export interface Core {
  call: Call;
  invoke: Invoke;
  listen: Listen;
  listenTo: ListenTo;
}

export function coreOver(invoke: Invoke, listen: Listen = () => Promise.resolve(() => {})): Core {
  const call: Call = (name, ...args) => invoke(name, (args[0] ?? {}) as Record<string, unknown>);
  const listenTo: ListenTo = (name, callback) => listen(name, (payload) => callback(payload as EventPayloads[typeof name]));
  return { call, invoke, listen, listenTo };
}
