// The vendor's plugin catalog: fetched without caching and validated up to the first fault,
// whose text the market shows as it is.
export interface CatalogEntry {
  id: string;
  name: string;
  version: string;
  description?: string;
  author?: string;
  apiVersion: number;
  minAppVersion?: string;
  capabilities?: string[];
  downloadUrl: string;
  sigUrl?: string;
  official?: boolean;
}

export type Fetch = (url: string, init?: RequestInit) => Promise<Response>;

const KEBAB = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;

export function isHttpUrl(value: unknown): value is string {
  if (typeof value !== "string") return false;
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

const nonEmptyText = (v: unknown) => typeof v === "string" && v.length > 0;

function entryFault(address: string, index: number, raw: unknown): string | null {
  const e = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  if (typeof e.id !== "string" || !KEBAB.test(e.id)) return `插件目录条目 ${address}[${index}] 的 id 缺失或不是 kebab-case`;
  const fault = (text: string) => `插件目录条目 ${e.id} ${text}`;
  if (!nonEmptyText(e.name)) return fault("缺少 name");
  if (!nonEmptyText(e.version)) return fault("缺少 version");
  if (typeof e.apiVersion !== "number") return fault("缺少 apiVersion");
  if (!isHttpUrl(e.downloadUrl)) return fault("的 downloadUrl 必须是 http(s) 绝对地址");
  if (e.sigUrl !== undefined && !isHttpUrl(e.sigUrl)) return fault("的 sigUrl 必须是 http(s) 绝对地址");
  if (e.capabilities !== undefined && !(Array.isArray(e.capabilities) && e.capabilities.every((c) => typeof c === "string"))) {
    return fault("的 capabilities 必须是字符串数组");
  }
  if (e.official !== undefined && typeof e.official !== "boolean") return fault("的 official 必须是布尔值");
  return null;
}

// The entries of a parsed catalog document, or throws the first fault.
export function validateCatalog(address: string, document: unknown): CatalogEntry[] {
  if (!document || typeof document !== "object" || Array.isArray(document)) throw new Error(`插件目录 ${address} 的顶层不是 JSON 对象`);
  const doc = document as Record<string, unknown>;
  if (doc.version !== 1) {
    const shown = typeof doc.version === "number" ? String(doc.version) : JSON.stringify(doc.version ?? null);
    throw new Error(`插件目录 ${address} 的 schema 版本 ${shown} 不受支持（期望 1）`);
  }
  if (!Array.isArray(doc.plugins)) throw new Error(`插件目录 ${address} 缺少 plugins 数组`);
  doc.plugins.forEach((entry, index) => {
    const fault = entryFault(address, index, entry);
    if (fault) throw new Error(fault);
  });
  return doc.plugins as CatalogEntry[];
}

export async function fetchCatalog(fetchFn: Fetch, address: string): Promise<CatalogEntry[]> {
  let response: Response;
  try {
    response = await fetchFn(address, { cache: "no-store" });
  } catch (error) {
    throw new Error(`无法连接插件目录 ${address}：${error instanceof Error ? error.message : String(error)}`);
  }
  if (!response.ok) throw new Error(`插件目录 ${address} 返回 HTTP ${response.status}${response.statusText ? ` ${response.statusText}` : ""}`);
  let document: unknown;
  try {
    document = JSON.parse(await response.text());
  } catch {
    throw new Error(`插件目录 ${address} 不是合法 JSON`);
  }
  return validateCatalog(address, document);
}

// The market's search: name, id, description and author, case-insensitive.
export function searchCatalog(entries: readonly CatalogEntry[], query: string): CatalogEntry[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...entries];
  return entries.filter((e) => [e.name, e.id, e.description, e.author].some((v) => typeof v === "string" && v.toLowerCase().includes(q)));
}
