// The page state a plugin may read without waiting (its context answers these calls at once),
// kept in the realm by the page sending it again whenever it changes.
export interface RealmMirror {
  hosts: unknown[];
  activePane: unknown;
  activePlugins: string[];
  storage: Record<string, unknown>;
  language: string;
}

export const EMPTY_MIRROR: RealmMirror = { hosts: [], activePane: null, activePlugins: [], storage: {}, language: "" };
