// The element of each page that its panes are placed into. Panes are rendered flat, outside
// their pages, and each moves its own element into the slot of the page that holds it now;
// a pane that changes page thus moves in the document without being mounted again.
export class PaneSlots {
  private readonly slots = new Map<string, HTMLElement>();
  private readonly listeners = new Set<() => void>();

  // A ref callback for the page's slot element.
  slotRef(tabId: string): (element: HTMLElement | null) => void {
    return (element) => {
      if (element) this.slots.set(tabId, element);
      else if (this.slots.has(tabId)) this.slots.delete(tabId);
      else return;
      for (const listener of this.listeners) listener();
    };
  }

  get(tabId: string): HTMLElement | undefined {
    return this.slots.get(tabId);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}
