// What a host's new connection snapshot says beside its panes' states, read against the
// snapshot applied before it: whether a transport has just come online (the saved host then
// records when it was last connected), and whether an automatic reconnection has just
// succeeded or given up.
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

export function snapshotChange(snapshot: Obj, previous: Obj | undefined): SnapshotChange {
  const wentOnline = (transport: "terminal" | "file") => statusOf(snapshot, transport) === "online" && statusOf(previous, transport) !== "online";
  const cameOnline = wentOnline("terminal") || wentOnline("file");
  let notice: SnapshotChange["notice"] = null;
  if (snapshot.automatic === true && snapshot.settled === true) {
    const failures = failureCount(snapshot);
    if (failures === 0 && statusOf(previous, "terminal") !== "online") notice = "reconnected";
    else if (failures > 0 && snapshot.attempt === REPORTED_ATTEMPT) notice = "reconnectFailed";
  }
  return { cameOnline, notice };
}
