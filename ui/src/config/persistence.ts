import { debounce } from "../lib/debounce";
import type { Invoke } from "../lib/ipc";
import { useHostStore } from "../stores/hostStore";
import { useLayoutStore } from "../stores/layoutStore";
import { useSettingsStore } from "../stores/settingsStore";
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
}

let loaded = false;
export const configLoaded = () => loaded;

// Reads config.json once, then keeps it following the stores.
export async function loadConfig(invoke: Invoke): Promise<Persistence> {
  try {
    const text = await invoke<string>("store_read");
    const parsed = JSON.parse(text === "" ? "{}" : text);
    await applyToStores(parsed, invoke);
  } catch (error) {
    console.error("读取配置失败（使用默认配置）:", error);
  }
  loaded = true;
  return startSaving(invoke);
}

function startSaving(invoke: Invoke): Persistence {
  const save = debounce(() => {
    invoke("store_write", { json: JSON.stringify(serializeDocument()) }).catch((error) =>
      console.error("配置持久化失败:", error),
    );
  }, SAVE_DELAY_MS);
  const refreshSnapshot = debounce(() => {
    useLayoutStore.getState().setSnapshot(buildSnapshot(workspaceState(), useHostStore.getState().hosts));
  }, SNAPSHOT_DELAY_MS);
  const unsubscribe = [
    useSettingsStore.subscribe(save),
    useHostStore.subscribe(save),
    useLayoutStore.subscribe(save),
    useWorkspaceStore.subscribe(refreshSnapshot),
  ];
  return {
    stop: () => {
      unsubscribe.forEach((u) => u());
      save.cancel();
      refreshSnapshot.cancel();
    },
    flush: () => {
      refreshSnapshot.flush();
      save.flush();
    },
  };
}
