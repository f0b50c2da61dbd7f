// What a host's new connection snapshot says beside its panes' states: whether a transport
// has just come online (the saved host then records when it was last connected), and whether
// an automatic reconnection has just succeeded or given up.
type Obj = Record<string, unknown>;

export interface SnapshotChange {
  cameOnline: boolean;
  notice: "reconnected" | "reconnectFailed" | null;
}

// The attempt after which a run of failing automatic reconnections is reported, once.
const REPORTED_ATTEMPT = 4;

const statusOf = (snapshot: Obj | undefined, transport: "terminal" | "file") => {
  const state = snapshot?.[transport];
  return state && typeof state === "object" ? (state as Obj).status : undefined;
};

const failureCount = (snapshot: Obj) => {
  const result = snapshot.result;
  const failures = result && typeof result === "object" ? (result as Obj).failures : undefined;
  return Array.isArray(failures) ? failures.length : 0;
};

// Reads each host's snapshots in the order they are applied. A pass publishes intermediate
// snapshots (the terminal is already online again while the file session connects), so
// whether the terminal was down is remembered from every snapshot since the last settled one,
// not read from the one just before.
export class ConnectionNotices {
  private readonly previous = new Map<string, Obj>();
  private readonly terminalDown = new Map<string, boolean>();

  apply(hostId: string, snapshot: Obj): SnapshotChange {
    const previous = this.previous.get(hostId);
    this.previous.set(hostId, snapshot);
    const wentOnline = (transport: "terminal" | "file") => statusOf(snapshot, transport) === "online" && statusOf(previous, transport) !== "online";
    const cameOnline = wentOnline("terminal") || wentOnline("file");

    const terminalOnline = statusOf(snapshot, "terminal") === "online";
    const wasDown = (this.terminalDown.get(hostId) ?? previous === undefined) || !terminalOnline;
    if (snapshot.settled !== true) {
      this.terminalDown.set(hostId, wasDown);
      return { cameOnline, notice: null };
    }
    this.terminalDown.set(hostId, !terminalOnline);
    let notice: SnapshotChange["notice"] = null;
    if (snapshot.automatic === true) {
      const failures = failureCount(snapshot);
      if (failures === 0 && wasDown) notice = "reconnected";
      else if (failures > 0 && snapshot.attempt === REPORTED_ATTEMPT) notice = "reconnectFailed";
    }
    return { cameOnline, notice };
  }
}
