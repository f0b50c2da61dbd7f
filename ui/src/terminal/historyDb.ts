import { checkHistoryText, recordsToPrune, usableRecord, type EnvironmentRecord, type HistoryRecord } from "./historyFormat";

const NAME = "ombrel-terminal-history";
const VERSION = 2;
const OPEN_LIMIT_MS = 1000;
type StoreName = "panes" | "environments";

let opening: Promise<IDBDatabase | null> | null = null;

const request = <T>(r: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });

// The database is used only when it opens within a second; otherwise terminals work
// without history.
export function historyDb(): Promise<IDBDatabase | null> {
  if (opening) return opening;
  opening = new Promise((resolve) => {
    if (typeof indexedDB === "undefined") return resolve(null);
    const timer = setTimeout(() => resolve(null), OPEN_LIMIT_MS);
    let open: IDBOpenDBRequest;
    try {
      open = indexedDB.open(NAME, VERSION);
    } catch {
      clearTimeout(timer);
      return resolve(null);
    }
    open.onupgradeneeded = () => {
      const db = open.result;
      for (const store of ["panes", "environments"]) {
        if (!db.objectStoreNames.contains(store)) db.createObjectStore(store, { keyPath: "id" }).createIndex("updatedAt", "updatedAt");
      }
    };
    open.onsuccess = () => {
      clearTimeout(timer);
      resolve(open.result);
    };
    open.onerror = () => {
      clearTimeout(timer);
      resolve(null);
    };
  });
  return opening;
}

async function put(store: StoreName, record: HistoryRecord | EnvironmentRecord): Promise<void> {
  const db = await historyDb();
  if (!db) return;
  const tx = db.transaction(store, "readwrite");
  const s = tx.objectStore(store);
  s.put(record);
  const all = (await request(s.index("updatedAt").getAll())) as Array<{ id: string; updatedAt: number }>;
  for (const id of recordsToPrune(all, Date.now())) s.delete(id);
  await new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
}

async function get<T>(store: StoreName, id: string): Promise<T | undefined> {
  const db = await historyDb();
  if (!db) return undefined;
  return (await request(db.transaction(store).objectStore(store).get(id))) as T | undefined;
}

export async function writeHistory(record: HistoryRecord): Promise<void> {
  checkHistoryText(record.text);
  await put("panes", record);
}

export async function readHistory(id: string): Promise<HistoryRecord | undefined> {
  const record = await get<HistoryRecord>("panes", id).catch(() => undefined);
  return usableRecord(record, Date.now()) ? record : undefined;
}

export const writeEnvironment = (record: EnvironmentRecord) => put("environments", record);

export async function readEnvironment(id: string): Promise<Record<string, string> | undefined> {
  const record = await get<EnvironmentRecord>("environments", id).catch(() => undefined);
  if (!record || typeof record.environment !== "object") return undefined;
  if (Date.now() - record.updatedAt > 30 * 24 * 3600 * 1000) return undefined;
  return record.environment;
}

export async function clearHistory(): Promise<void> {
  const db = await historyDb();
  if (!db) return;
  const tx = db.transaction(["panes", "environments"], "readwrite");
  tx.objectStore("panes").clear();
  tx.objectStore("environments").clear();
  // The settings page reports a failure, so the answer waits for the transaction's end.
  await new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = tx.onabort = () => reject(tx.error ?? new Error("clear failed"));
  });
}
