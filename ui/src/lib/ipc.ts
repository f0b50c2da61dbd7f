import { invoke as bridgeInvoke } from "../bridge";

export type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export const invoke: Invoke = (name, args) => bridgeInvoke(name, args);
