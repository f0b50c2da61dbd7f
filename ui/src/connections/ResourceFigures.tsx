import { useTranslation } from "react-i18next";

import { useMonitorStore } from "../stores/liveStores";
import { percentText, rateText } from "./resourceFigures";

type Obj = Record<string, unknown>;

const member = (value: unknown, key: string): unknown => (value && typeof value === "object" ? (value as Obj)[key] : undefined);
const series = (history: unknown, key: string): number[] => {
  const list = member(history, key);
  return Array.isArray(list) ? list.filter((v): v is number => typeof v === "number" && Number.isFinite(v)) : [];
};

function Curve({ values, max }: { values: number[]; max?: number }) {
  if (values.length < 2) return null;
  const top = max ?? Math.max(1, ...values);
  const points = values.map((v, i) => `${(i / (values.length - 1)) * 60},${16 - (Math.min(v, top) / top) * 16}`).join(" ");
  return (
    <svg className="figure-curve" viewBox="0 0 60 16" preserveAspectRatio="none" aria-hidden="true">
      <polyline points={points} fill="none" stroke="currentColor" strokeWidth="1" />
    </svg>
  );
}

// The host monitor's latest figures for an online host with a session.
export function ResourceFigures({ hostId }: { hostId: string }) {
  const { t } = useTranslation();
  // A report carries {hostId, revision, entry: {metrics, history}, latencyMs}.
  const entry = useMonitorStore((s) => member(s.byId[hostId], "entry"));
  const metrics = member(entry, "metrics");
  const status = member(metrics, "status");
  if (status === "unsupported") return <div className="host-figures note">{t("center.figures.unsupported")}</div>;
  if (status === "error") return <div className="host-figures note">{t("center.figures.failed")}</div>;
  if (status !== "ready") return <div className="host-figures note">{t("center.figures.collecting")}</div>;
  const missing = t("center.figures.missing");
  const history = member(entry, "history");
  const rows: Array<[string, string | null, number[], number | undefined]> = [
    ["cpu", percentText(member(metrics, "cpuPercent")), series(history, "cpu"), 100],
    ["memory", percentText(member(member(metrics, "memory"), "percent")), series(history, "memory"), 100],
    ["disk", percentText(member(member(metrics, "disk"), "percent")), [], undefined],
    ["rx", rateText(member(member(metrics, "network"), "rxBytesPerSec")), series(history, "networkRx"), undefined],
    ["tx", rateText(member(member(metrics, "network"), "txBytesPerSec")), series(history, "networkTx"), undefined],
  ];
  return (
    <dl className="host-figures">
      {rows.map(([key, text, values, max]) => (
        <div key={key} className={`figure figure-${key}`}>
          <dt>{t(`center.figures.${key}`)}</dt>
          <dd>{text ?? missing}</dd>
          <Curve values={values} max={max} />
        </div>
      ))}
    </dl>
  );
}
