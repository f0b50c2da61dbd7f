// The host tools answer with fixed English words and sentences; these turn them into the
// interface language. Anything else (a SysV script's own state text) is shown as it came.
type Translate = (key: string, values?: Record<string, unknown>) => string;

const STATES = new Set(["running", "stopped", "failed", "unknown"]);
const ENABLEMENT = new Set(["enabled", "disabled", "static", "masked", "unknown"]);
const SYSV_FALLBACK = /^systemctl absent or not running \(([\s\S]*)\); using service \/ \/etc\/init\.d$/;

export const serviceStateText = (state: string, t: Translate) => (STATES.has(state) ? t(`procView.serviceState.${state}`) : state);

export const enablementText = (enabled: string, t: Translate) => (ENABLEMENT.has(enabled) ? t(`procView.enablement.${enabled}`) : enabled);

// How the service manager was chosen; the systemd sentence is a command and its answer.
export function probeSentence(probe: string, t: Translate): string {
  const sysv = SYSV_FALLBACK.exec(probe);
  return sysv ? t("procView.status.sysvFallback", { detail: sysv[1] }) : probe;
}
