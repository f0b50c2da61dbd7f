// The context's `config` service: the whole settings document out and in. Both need the
// "process" grant: the document names every host and the import replaces them all.
import { applyToStores, serializeDocument } from "../config/persistence";
import { messageOf } from "./pluginHost";
import type { ServiceDeps } from "./serviceDeps";

// The document an import text stands for; a fault throws before anything changes.
export function readImportedDocument(text: unknown): Record<string, unknown> {
  if (typeof text !== "string") throw new Error("配置导入失败：需要 JSON 文本");
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.trim() === "" ? "{}" : text);
  } catch (error) {
    throw new Error(`配置导入失败：不是合法 JSON（${messageOf(error)}）`);
  }
  // An array or a bare value would read as a document without hosts and wipe the list.
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error("配置导入失败：顶层不是 JSON 对象");
  return parsed as Record<string, unknown>;
}

export function configService(deps: ServiceDeps) {
  const { core } = deps;
  return {
    export: async () => {
      deps.requireProcess();
      return JSON.stringify(serializeDocument());
    },
    // Applied as at start-up and written at once; plugins that follow the configuration
    // reload whether the write worked or not, since the stores already hold the new one.
    import: async (text: string) => {
      deps.requireProcess();
      const document = readImportedDocument(text);
      await applyToStores(document, core.invoke);
      let writeFailure: unknown = null;
      try {
        await core.invoke("store_write", { json: JSON.stringify(serializeDocument()) });
      } catch (error) {
        console.error("配置持久化失败:", error);
        writeFailure = error;
      }
      deps.host.configReloaded();
      if (writeFailure !== null) throw new Error(`配置已导入，但写入失败：${messageOf(writeFailure)}`);
    },
  };
}
