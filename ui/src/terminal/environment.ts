import type { Settings } from "../config/defaults";
// The core's one list: its filter and the shell scripts are generated from the same file.
import nameFilter from "../../../src/terminal/environment_name_filter.json";

const NAME = /^[A-Za-z_][A-Za-z0-9_]{0,63}$/;
const SENSITIVE_PARTS: readonly string[] = nameFilter.fragments;
const SENSITIVE_PREFIXES: readonly string[] = nameFilter.prefixes;
const SENSITIVE_NAMES = new Set<string>(nameFilter.names);
const MAX_VALUE_BYTES = 8192;
const MAX_TOTAL_BYTES = 32 * 1024;
const MAX_NAMES = 32;

export function isSensitiveName(name: string): boolean {
  const upper = name.toUpperCase();
  return (
    SENSITIVE_NAMES.has(upper) ||
    SENSITIVE_PARTS.some((part) => upper.includes(part)) ||
    SENSITIVE_PREFIXES.some((prefix) => upper.startsWith(prefix))
  );
}

export function environmentNameList(text: string): string[] {
  const out: string[] = [];
  for (const name of text.split(/[\s,]+/)) {
    if (!NAME.test(name) || out.includes(name)) continue;
    out.push(name);
    if (out.length === MAX_NAMES) break;
  }
  return out;
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

// What may be captured from a shell and restored into a new one.
export function filterEnvironment(
  environment: Record<string, unknown>,
  mode: Settings["workspaceEnvironmentMode"],
  names: string[],
): Record<string, string> {
  const allowed = new Set(names.filter((n) => !isSensitiveName(n)));
  const listed = new Set(names);
  const out: Record<string, string> = {};
  let total = 0;
  for (const [name, value] of Object.entries(environment)) {
    const passes = mode === "blacklist" ? NAME.test(name) && !isSensitiveName(name) && !listed.has(name) : allowed.has(name);
    if (!passes) continue;
    if (typeof value !== "string" || value.includes("\0")) continue;
    const bytes = utf8Length(value);
    if (bytes > MAX_VALUE_BYTES) continue;
    total += utf8Length(name) + bytes;
    if (total > MAX_TOTAL_BYTES) break;
    out[name] = value;
  }
  return out;
}

export interface EnvironmentParams {
  environmentMode: Settings["workspaceEnvironmentMode"];
  environmentNames: string[];
  environmentRestore: Record<string, string>;
}

export function environmentParams(
  settings: Pick<Settings, "restoreEnvironment" | "workspaceEnvironmentMode" | "workspaceEnvironmentNames">,
  kind: string,
  captured: Record<string, string> | undefined,
): EnvironmentParams {
  if (!settings.restoreEnvironment || kind === "serial") {
    return { environmentMode: settings.workspaceEnvironmentMode, environmentNames: [], environmentRestore: {} };
  }
  const names = environmentNameList(settings.workspaceEnvironmentNames);
  return {
    environmentMode: settings.workspaceEnvironmentMode,
    environmentNames: names,
    environmentRestore: filterEnvironment(captured ?? {}, settings.workspaceEnvironmentMode, names),
  };
}
