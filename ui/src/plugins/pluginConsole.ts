// What plugins write to their console: their code runs in realms whose own console nobody
// sees, so each line goes to the page's log under the plugin's id, and the latest lines are
// kept for whoever drives the page in tests.
export interface PluginConsoleLine {
  pluginId: string;
  level: string;
  text: string;
}

const KEPT_LINES = 500;

export class PluginConsole {
  private readonly kept: PluginConsoleLine[] = [];

  constructor(private readonly page: Pick<Console, "log" | "warn" | "error"> = console) {}

  record(pluginId: string, level: string, text: string): void {
    const write = level === "error" ? this.page.error : level === "warn" ? this.page.warn : this.page.log;
    write(`[插件 ${pluginId}]`, text);
    this.kept.push({ pluginId, level, text });
    if (this.kept.length > KEPT_LINES) this.kept.splice(0, this.kept.length - KEPT_LINES);
  }

  lines(): PluginConsoleLine[] {
    return [...this.kept];
  }
}
