// Waiting for one transfer's end through its "transfer://<id>" events. The status is asked
// once the subscription stands, so that an end reported before it is not missed.
import type { Core } from "../bridge/core";
import { t } from "../i18n";

export interface TransferReport {
  done?: boolean;
  error?: string | null;
  transferred?: number;
  total?: number;
}

export interface TransferWaitOptions {
  // Every event of the transfer, the last one included.
  onProgress?(report: TransferReport): void;
  // Asks the status again at this interval too, for an end whose event went missing.
  pollMs?: number;
  // Gives up waiting (the transfer itself goes on) with this message.
  timeout?: { ms: number; message: string };
}

export async function awaitTransfer(core: Core, transferId: string, options: TransferWaitOptions = {}): Promise<void> {
  let settle!: (report: TransferReport) => void;
  let fail!: (error: Error) => void;
  const ended = new Promise<TransferReport>((resolve, reject) => ((settle = resolve), (fail = reject)));
  const onReport = (report: TransferReport | null) => {
    if (report?.done || report?.error) settle(report);
  };
  const askStatus = () => core.invoke<TransferReport | null>("transfer_status", { transferId }).then(onReport, () => {});
  let unlisten: () => void;
  try {
    unlisten = await core.listen(`transfer://${transferId}`, (payload) => {
      options.onProgress?.(payload as TransferReport);
      onReport(payload as TransferReport);
    });
  } catch {
    throw new Error(t("preview.open.subscribeFailed"));
  }
  const poll = options.pollMs ? setInterval(askStatus, options.pollMs) : undefined;
  const timeout = options.timeout;
  const timer = timeout ? setTimeout(() => fail(new Error(timeout.message)), timeout.ms) : undefined;
  try {
    void askStatus();
    const report = await ended;
    if (report.error) throw new Error(report.error);
  } finally {
    clearInterval(poll);
    clearTimeout(timer);
    unlisten();
  }
}
