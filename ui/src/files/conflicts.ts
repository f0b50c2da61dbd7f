// The view's conflict decisions: the settings' policy, else one question at a time, with
// the answer kept for the rest of the action when the user asks so.
import { splitExtension } from "./paths";

export type ConflictAction = "overwrite" | "skip" | "rename";
export type ConflictPolicy = "ask" | ConflictAction;

export interface ConflictQuestion {
  direction: "upload" | "download";
  name: string;
  newSize: number;
  existingSize: number;
}

export interface ConflictAnswer {
  action: ConflictAction;
  applyToAll: boolean;
}

// One per user action (or per conflict group of the core): remembers "apply to all".
export class ConflictHolder {
  remembered: ConflictAction | null = null;
}

export type Ask = (question: ConflictQuestion) => Promise<ConflictAnswer | null>;

// Questions wait for each other, so that only one dialog is open at a time in arrival order.
export class ConflictDecider {
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly policy: () => ConflictPolicy,
    private readonly ask: Ask,
  ) {}

  // A dismissed question counts as skip.
  decide(holder: ConflictHolder, question: ConflictQuestion): Promise<ConflictAction> {
    const policy = this.policy();
    if (policy !== "ask") return Promise.resolve(policy);
    const answer = this.queue.then(async () => {
      if (holder.remembered) return holder.remembered;
      const reply = await this.ask(question);
      const action = reply?.action ?? "skip";
      if (reply?.applyToAll) holder.remembered = action;
      return action;
    });
    this.queue = answer.catch(() => undefined);
    return answer;
  }
}

// The first free "stem (n).ext" beside the taken name, from n = 1.
export async function freeName(name: string, taken: (candidate: string) => Promise<boolean>, limit = 10_000): Promise<string> {
  const { stem, ext } = splitExtension(name);
  for (let n = 1; n <= limit; n++) {
    const candidate = `${stem} (${n})${ext}`;
    if (!(await taken(candidate))) return candidate;
  }
  throw new Error(`no free name for ${name}`);
}
