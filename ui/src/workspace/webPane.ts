// Keeps a native web pane over its element: created once, then one sync at a time (a change
// during a sync is sent after it, with the latest bounds), closed once its creation finished.
import type { Invoke } from "../bridge";

export interface PaneBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export class WebPaneController {
  readonly created: Promise<boolean>;
  private syncing = false;
  private again = false;
  private gone = false;

  constructor(
    private readonly invoke: Invoke,
    private readonly id: string,
    url: string,
    private readonly bounds: () => PaneBounds,
    private readonly visible: () => boolean,
    onError: (error: unknown) => void,
  ) {
    this.created = invoke("web_pane_create", { id, url, bounds: bounds() }).then(
      () => true,
      (error) => {
        if (!this.gone) onError(error);
        return false;
      },
    );
  }

  async sync(): Promise<void> {
    if (this.syncing) {
      this.again = true;
      return;
    }
    this.syncing = true;
    try {
      if (!(await this.created)) return;
      do {
        this.again = false;
        if (this.gone) return;
        await this.invoke("web_pane_sync", { id: this.id, bounds: this.bounds(), visible: this.visible() }).catch(() => {});
      } while (this.again);
    } finally {
      this.syncing = false;
    }
  }

  dispose(): Promise<void> {
    this.gone = true;
    return this.created.then((ok) => {
      if (ok) return this.invoke("web_pane_close", { id: this.id }).then(() => {}, () => {});
    });
  }
}
