// A plugin's native sidecar as the interface sees it: started at activation or by the first
// call while it is down (one start at a time), called through the core, and stopped with the
// plugin. The core checks no grant, so every check here is the only one.
import type { Invoke } from "../bridge";
import { grantSatisfies, type PluginManifest } from "./manifest";

export function platformKeyFromAgent(userAgent: string): string {
  const ua = userAgent.toLowerCase();
  const os = ua.includes("mac os") || ua.includes("macintosh") ? "darwin" : ua.includes("windows") ? "windows" : "linux";
  // Anything that does not name an ARM processor counts as x86-64, as every macOS agent
  // without one does.
  const arch = /aarch64|arm/.test(ua) ? "aarch64" : "x86_64";
  return `${os}-${arch}`;
}

export interface SidecarDeps {
  invoke: Invoke;
  platformKey(): Promise<string>;
  grant(): readonly string[] | undefined;
  log(message: string, error: unknown): void;
}

export class Sidecar {
  private running = false;
  private starting: Promise<boolean> | null = null;
  private stopped = false;

  constructor(
    private readonly pluginId: string,
    private readonly manifest: PluginManifest,
    private readonly deps: SidecarDeps,
  ) {}

  // Why a call cannot go out, before the platform key is known.
  private refusal(): string | null {
    const id = this.pluginId;
    if (!this.manifest.sidecar) return `插件 ${id} 未声明 sidecar（manifest.sidecar 缺失）`;
    if (!grantSatisfies(this.deps.grant(), "sidecar")) return `插件 ${id} 未获用户确认运行原生代码：请到「设置 → 插件」确认信任其原生程序`;
    return null;
  }

  private async binary(): Promise<{ key: string; path: string | undefined }> {
    const key = await this.deps.platformKey();
    const path = this.manifest.sidecar?.binaries?.[key];
    return { key, path: typeof path === "string" && path ? path : undefined };
  }

  start(): Promise<boolean> {
    if (this.running) return Promise.resolve(true);
    this.starting ??= this.spawn().finally(() => (this.starting = null));
    return this.starting;
  }

  private async spawn(): Promise<boolean> {
    if (this.refusal() || this.stopped) return false;
    const { path } = await this.binary();
    if (!path) return false;
    const args = Array.isArray(this.manifest.sidecar?.args) ? this.manifest.sidecar!.args!.filter((a) => typeof a === "string") : [];
    try {
      await this.deps.invoke("sidecar_spawn", { pluginId: this.pluginId, binPath: path, args });
      this.running = !this.stopped;
      return this.running;
    } catch (error) {
      this.deps.log(`插件 ${this.pluginId} 启动 sidecar 失败:`, error);
      return false;
    }
  }

  async call(method: string, params?: unknown, timeoutMs?: number): Promise<unknown> {
    const refusal = this.refusal();
    if (refusal) throw new Error(refusal);
    const { key, path } = await this.binary();
    if (!path) throw new Error(`插件 ${this.pluginId} 的 sidecar 在当前平台无对应二进制（需要 ${key} 键）`);
    if (!(await this.start())) throw new Error(`插件 ${this.pluginId} 的 sidecar 未能启动，请查看宿主日志`);
    return this.deps.invoke("sidecar_call", {
      pluginId: this.pluginId,
      method,
      paramsJson: params === undefined ? null : JSON.stringify(params),
      timeoutMs: typeof timeoutMs === "number" ? timeoutMs : null,
    });
  }

  // The core reported an abnormal exit: the next call starts it again.
  exited(): void {
    this.running = false;
  }

  async stop(): Promise<void> {
    this.stopped = true;
    this.running = false;
    await this.deps.invoke("sidecar_kill", { pluginId: this.pluginId }).catch(() => {});
  }
}
