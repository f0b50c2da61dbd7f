// Waiting for one transfer's end through its "transfer://<id>" events. The status is asked
// once the subscription stands, so that an end reported before it is not missed.
import type { Core } from "../bridge/core";
import { t } from "../i18n";

interface TransferReport {
  done?: boolean;
  error?: string | null;
}

export async function awaitTransfer(core: Core, transferId: string): Promise<void> {
  let settle!: (report: TransferReport) => void;
  const ended = new Promise<TransferReport>((resolve) => (settle = resolve));
  const onReport = (report: TransferReport | null) => {
    if (report?.done || report?.error) settle(report);
  };
  let unlisten: () => void;
  try {
    unlisten = await core.listen(`transfer://${transferId}`, (payload) => onReport(payload as TransferReport));
  } catch {
    throw new Error(t("preview.open.subscribeFailed"));
  }
  try {
    core.invoke<TransferReport | null>("transfer_status", { transferId }).then(onReport, () => {});
    const report = await ended;
    if (report.error) throw new Error(report.error);
  } finally {
    unlisten();
  }
}
