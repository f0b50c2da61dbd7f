import type { CommandReply } from "../bridge/commands";
import type { UnreadableDocument } from "../bridge/payloads";
import { t } from "../i18n";
import { debounce } from "../lib/debounce";
import type { Invoke } from "../bridge";
import { useHostStore } from "../stores/hostStore";
import { useLayoutStore } from "../stores/layoutStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { useWorkspaceStore, workspaceState } from "../stores/workspaceStore";
import { buildSnapshot } from "../workspace/snapshot";
import { SETTINGS_KEYS, type ConfigDocument, type Settings } from "./defaults";
import { applyDocument } from "./migrate";
import { normalizeSidebar } from "./sidebar";

export const SAVE_DELAY_MS = 500;
export const SNAPSHOT_DELAY_MS = 300;

// The document as it is written: known keys only, in their fixed order.
export function serializeDocument(): ConfigDocument {
  const current = useSettingsStore.getState().settings;
  const settings = {} as Record<string, unknown>;
  for (const key of SETTINGS_KEYS) settings[key] = current[key];
  settings.sidebar = normalizeSidebar(current.sidebar);
  const { hosts, localProfiles } = useHostStore.getState();
  const { layouts, snapshot } = useLayoutStore.getState();
  return {
    version: 11,
    hosts: { hosts, localProfiles },
    settings: settings as unknown as Settings,
    layouts: { layouts, snapshot },
  };
}

// Puts a parsed document into the stores; legacy passwords go to the vault first.
export async function applyToStores(parsed: unknown, invoke: Invoke): Promise<void> {
  const applied = applyDocument(parsed);
  for (const { id, secret } of applied.secrets) {
    try {
      await invoke("vault_set", { id, secret });
    } catch (error) {
      // The password is not written back in the clear either way; it has to be entered again.
      console.error("迁移代理密码到保险箱失败:", error);
    }
  }
  if (applied.settingsApplied) useSettingsStore.getState().merge(applied.settings);
  useHostStore.getState().replace(applied.hosts, applied.localProfiles);
  useLayoutStore.getState().replace(applied.layouts, applied.snapshot);
}

export interface Persistence {
  stop(): void;
  flush(): void;
  // Writes what is still waiting for its delay and resolves once the write in flight ended:
  // before the application quits.
  settle(): Promise<void>;
  // Runs a change the program makes on its own (a default filled in at start-up). After a
  // failed load such a change is held like the snapshot refresh; only the user's own
  // change lets the defaults be written.
  automatic<T>(change: () => T): T;
}

function isUnreadable(reply: unknown): reply is UnreadableDocument {
  return typeof reply === "object" && reply !== null && typeof (reply as UnreadableDocument).keptAs === "string";
}

let loaded = false;
export const configLoaded = () => loaded;

// Reads config.json once, then keeps it following the stores. When the document could not
// be loaded, the stores run on the defaults and nothing is written until the user changes
// something: a start-up that only fills in defaults must not replace a file the user may
// still repair.
export async function loadConfig(invoke: Invoke): Promise<Persistence> {
  let documentLoaded = false;
  try {
    const reply = await invoke<CommandReply<"store_read">>("store_read");
    if (isUnreadable(reply)) {
      console.error("读取配置失败（使用默认配置）:", reply.unreadable);
      useToastStore.getState().show({
        kind: "error",
        title: t("config.unreadable"),
        description: t("config.keptAs", { path: reply.keptAs }),
        duration: null,
      });
    } else {
      const parsed = JSON.parse(reply === "" ? "{}" : reply);
      await applyToStores(parsed, invoke);
      documentLoaded = true;
    }
  } catch (error) {
    console.error("读取配置失败（使用默认配置）:", error);
  }
  loaded = true;
  return startSaving(invoke, !documentLoaded);
}

function startSaving(invoke: Invoke, heldAtFirst: boolean): Persistence {
  let held = heldAtFirst;
  let automaticDepth = 0;
  let writing: Promise<void> = Promise.resolve();
  const save = debounce(() => {
    writing = invoke("store_write", { json: JSON.stringify(serializeDocument()) }).then(
      () => undefined,
      (error) => console.error("配置持久化失败:", error),
    );
  }, SAVE_DELAY_MS);
  const changedByUser = () => {
    if (automaticDepth === 0) held = false;
    if (!held) save();
  };
  const changedByProgram = () => {
    if (!held) save();
  };
  const refreshSnapshot = debounce(() => {
    useLayoutStore.getState().setSnapshot(buildSnapshot(workspaceState(), useHostStore.getState().hosts));
  }, SNAPSHOT_DELAY_MS);
  const unsubscribe = [
    useSettingsStore.subscribe(changedByUser),
    useHostStore.subscribe(changedByUser),
    useLayoutStore.subscribe((s, prev) => (s.layouts !== prev.layouts ? changedByUser() : changedByProgram())),
    useWorkspaceStore.subscribe(refreshSnapshot),
  ];
  const settle = () => {
    refreshSnapshot.flush();
    save.flush();
    return writing;
  };
  return {
    stop: () => {
      unsubscribe.forEach((u) => u());
      save.cancel();
      refreshSnapshot.cancel();
    },
    flush: () => void settle(),
    settle,
    automatic: (change) => {
      automaticDepth++;
      try {
        return change();
      } finally {
        automaticDepth--;
      }
    },
  };
}
