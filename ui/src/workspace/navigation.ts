// Back navigation: closing what the user is looking at returns to where they came from,
// ahead of the store's own choice of the next tab.
export type Location = { kind: "tab"; id: string } | { kind: "surface"; id: string };

export const sameLocation = (a: Location | null, b: Location | null) => !!a && !!b && a.kind === b.kind && a.id === b.id;

export class BackNavigation {
  current: Location | null = null;
  earlier: Location[] = [];
  private going = false;

  constructor(
    private readonly valid: (location: Location) => boolean,
    private readonly go: (location: Location) => void,
  ) {}

  // Called after every change of the active tab, the active space, the tab list or the
  // open surface, with the location that is current now.
  observe(now: Location | null): void {
    if (this.going) {
      this.current = now;
      return;
    }
    this.earlier = this.earlier.filter((l) => this.valid(l) && !sameLocation(l, now));
    const previous = this.current;
    this.current = now;
    if (previous && !sameLocation(previous, now) && this.valid(previous)) this.earlier.push(previous);
  }

  // Closes a location through `change`; when it was the current one, goes back afterwards.
  // The change is no visit either: were it one, the closed location would become the place
  // to go back to, and going back would swing between the last two locations forever.
  close(location: Location, change: () => void): void {
    this.earlier = this.earlier.filter((l) => !sameLocation(l, location));
    if (!sameLocation(location, this.current)) {
      change();
      return;
    }
    const back = this.earlier.pop();
    this.going = true;
    try {
      change();
      if (back && this.valid(back)) {
        this.go(back);
        this.current = back;
      }
    } finally {
      this.going = false;
    }
    this.earlier = this.earlier.filter((l) => this.valid(l) && !sameLocation(l, this.current));
  }
}
