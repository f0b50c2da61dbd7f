// One installation started from the install dialog: its operation id, both event
// subscriptions (made before the call, since the task may report before the reply), and
// what they reported. The dialog disposes it when it closes.
import type { Core } from "../bridge";
import type { Unlisten } from "../bridge/core";
import { newUpdateOpId, updateEvents, type DownloadProgress, type UpdateDone } from "./updateModel";

export interface InstallState {
  progress: DownloadProgress | null;
  done: UpdateDone | null;
}

export class InstallRun {
  private unlisten: Unlisten[] = [];
  private disposed = false;
  state: InstallState = { progress: null, done: null };

  constructor(
    private readonly core: Core,
    private readonly onChange: (state: InstallState) => void,
  ) {}

  // Rejects when the command itself fails; the task's own failure arrives as the done event.
  async start(): Promise<void> {
    const opId = newUpdateOpId();
    const names = updateEvents(opId);
    this.track(await this.core.listen(names.progress, (payload) => this.apply({ progress: payload as DownloadProgress })));
    this.track(await this.core.listen(names.done, (payload) => this.apply({ done: payload as UpdateDone })));
    await this.core.invoke("update_download_and_install", { opId });
  }

  dispose(): void {
    this.disposed = true;
    for (const stop of this.unlisten.splice(0)) stop();
  }

  private track(stop: Unlisten): void {
    if (this.disposed) stop();
    else this.unlisten.push(stop);
  }

  private apply(patch: Partial<InstallState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    this.onChange(this.state);
  }
}
