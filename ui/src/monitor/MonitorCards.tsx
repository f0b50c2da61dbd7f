import { useTranslation } from "react-i18next";

import type { HostProfile } from "../config/defaults";
import { terminalSessionOf } from "../connections/hostStatus";
import { useHostStore } from "../stores/hostStore";
import { useConnectionStore, useMonitorStore } from "../stores/liveStores";
import { useMonitorPinStore } from "../stores/monitorPinStore";
import { useViewStore } from "../stores/viewStore";
import { meterPercent, percentText, rateText, usageText } from "./cardFigures";

type Obj = Record<string, unknown>;

const member = (value: unknown, key: string): unknown => (value && typeof value === "object" ? (value as Obj)[key] : undefined);
const numbers = (history: unknown, key: string): number[] => {
  const list = member(history, key);
  return Array.isArray(list) ? list.filter((v): v is number => typeof v === "number" && Number.isFinite(v)) : [];
};

type Tone = "success" | "warning" | "danger" | "neutral";

function Curve({ values, max }: { values: number[]; max?: number }) {
  if (values.length < 2) return null;
  const top = max ?? Math.max(1, ...values);
  const points = values.map((v, i) => `${(i / (values.length - 1)) * 100},${24 - (Math.min(Math.max(v, 0), top) / top) * 24}`).join(" ");
  return (
    <svg className="monitor-curve" viewBox="0 0 100 24" preserveAspectRatio="none" aria-hidden="true">
      <polyline points={points} fill="none" stroke="currentColor" strokeWidth="1" />
    </svg>
  );
}

function Meter({ label, text, percent }: { label: string; text: string; percent: unknown }) {
  return (
    <div className="monitor-meter">
      <span className="monitor-meter-label">{label}</span>
      <span className="monitor-meter-text">{text}</span>
      <div className="monitor-bar">
        <div className="monitor-bar-fill" style={{ width: `${meterPercent(percent)}%` }} />
      </div>
    </div>
  );
}

const badgeOf = (title: string) => {
  const words = title.trim().split(/\s+/).filter(Boolean);
  const letters = words.length >= 2 ? [...words[0]][0] + [...words[1]][0] : [...(words[0] ?? "")].slice(0, 2).join("");
  return letters.toUpperCase();
};

const clock = (ms: unknown) => {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return null;
  const d = new Date(ms);
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, "0")).join(":");
};

function MonitorCard({ host }: { host: HostProfile }) {
  const { t } = useTranslation();
  const session = terminalSessionOf(useConnectionStore((s) => s.byId[host.id]));
  const entry = useMonitorStore((s) => member(s.byId[host.id], "entry"));
  const metrics = member(entry, "metrics");
  const history = member(entry, "history");
  const metricsStatus = typeof member(metrics, "status") === "string" ? (member(metrics, "status") as string) : "idle";
  const connecting = session.status === "connecting" || (session.status === "online" && !session.sessionId);
  let key = "collecting";
  let tone: Tone = "neutral";
  if (connecting) [key, tone] = ["connecting", "warning"];
  else if (session.status === "offline" || metricsStatus === "offline") key = "offline";
  else if (metricsStatus === "ready") [key, tone] = ["ready", "success"];
  else if (metricsStatus === "unsupported") [key, tone] = ["unsupported", "warning"];
  else if (metricsStatus === "error") [key, tone] = ["error", "danger"];
  const title = host.name || host.host || t("monitor.unknownHost");
  const missing = t("monitor.missing");
  const memory = member(metrics, "memory");
  const disk = member(metrics, "disk");
  const network = member(metrics, "network");
  const platform = member(metrics, "platform");
  const updated = clock(member(metrics, "lastUpdatedAt"));
  return (
    <section className={`monitor-card tone-${tone}`} data-host-id={host.id} data-status={key}>
      <header className="monitor-card-head" title={`${host.username}@${host.host}:${host.port}`}>
        <span className="monitor-badge">{badgeOf(title)}</span>
        <span className="monitor-title">{title}</span>
        <span className={`monitor-status tone-${tone}`}>{t(`monitor.status.${key}`)}</span>
      </header>
      {key === "unsupported" && (
        <div className="monitor-platform">{t("monitor.platform", { platform: typeof platform === "string" && platform ? platform : t("monitor.unknownPlatform") })}</div>
      )}
      <Meter label={t("monitor.cpu")} text={percentText(member(metrics, "cpuPercent")) ?? missing} percent={member(metrics, "cpuPercent")} />
      <Curve values={numbers(history, "cpu")} max={100} />
      <Meter
        label={t("monitor.memory")}
        text={`${percentText(member(memory, "percent")) ?? missing} · ${usageText(member(memory, "used"), member(memory, "total")) ?? missing}`}
        percent={member(memory, "percent")}
      />
      <Curve values={numbers(history, "memory")} max={100} />
      <Meter
        label={t("monitor.disk")}
        text={`${percentText(member(disk, "percent")) ?? missing} · ${usageText(member(disk, "used"), member(disk, "total")) ?? missing}`}
        percent={member(disk, "percent")}
      />
      <div className="monitor-rates">
        <span className="monitor-rx">
          {t("monitor.rx")} {rateText(member(network, "rxBytesPerSec")) ?? missing}
        </span>
        <Curve values={numbers(history, "networkRx")} />
        <span className="monitor-tx">
          {t("monitor.tx")} {rateText(member(network, "txBytesPerSec")) ?? missing}
        </span>
        <Curve values={numbers(history, "networkTx")} />
      </div>
      <footer className="monitor-card-foot">
        <span>
          {t("monitor.updatedAt")} {updated ?? missing}
        </span>
        <button type="button" className="monitor-unpin" onClick={() => useMonitorPinStore.getState().unpin(host.id)}>
          {t("monitor.unpin")}
        </button>
      </footer>
    </section>
  );
}

// One card per pinned host that is still a saved host, in pinning order; none on the
// connection center.
export function MonitorCards() {
  const { t } = useTranslation();
  const view = useViewStore((s) => s.view);
  const pinned = useMonitorPinStore((s) => s.pinnedHostIds);
  const hosts = useHostStore((s) => s.hosts);
  if (view === "connections") return null;
  const shown = pinned.map((id) => hosts.find((h) => h.id === id)).filter((h): h is HostProfile => !!h);
  if (!shown.length) return null;
  return (
    <aside className="monitor-cards" aria-label={t("monitor.title")}>
      {shown.map((host) => (
        <MonitorCard key={host.id} host={host} />
      ))}
    </aside>
  );
}
