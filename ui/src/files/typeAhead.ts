// Typing letters in a pane jumps to the first name that begins with them; letters typed
// close together extend the text.
export const TYPE_AHEAD_MS = 800;

export class TypeAhead {
  private typed = "";
  private last = -Infinity;

  constructor(private readonly now: () => number = () => Date.now()) {}

  // The text typed so far including this character.
  push(character: string): string {
    const at = this.now();
    this.typed = at - this.last <= TYPE_AHEAD_MS ? this.typed + character.toLowerCase() : character.toLowerCase();
    this.last = at;
    return this.typed;
  }
}

export function firstStartingWith<T extends { name: string }>(entries: readonly T[], typed: string): T | undefined {
  return entries.find((e) => e.name.toLowerCase().startsWith(typed));
}
