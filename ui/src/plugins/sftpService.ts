// The context's `sftp` service: one file up or down over the host's file session, resolved
// when the transfer has ended. It reads and writes any local path, which is as much as
// running a program, so it needs the "process" grant like `process.spawn`.
import { awaitTransfer, type TransferReport } from "../preview/transferWait";
import type { ServiceDeps } from "./serviceDeps";

export const TRANSFER_POLL_MS = 200;
export const TRANSFER_TIMEOUT_MS = 1_800_000;

type Progress = (report: TransferReport) => void;

export function sftpService(deps: ServiceDeps) {
  const { core } = deps;
  const run = async (hostId: string, start: (sessionId: string) => Promise<string>, onProgress?: Progress) => {
    deps.requireProcess();
    const host = deps.savedHost(hostId);
    const sessionId = await core.invoke<string>("connection_ensure", { host, owner: "file" });
    const transferId = await start(sessionId);
    await awaitTransfer(core, transferId, {
      onProgress: onProgress && ((report) => deps.guard("sftp.progress", () => onProgress(report))),
      pollMs: TRANSFER_POLL_MS,
      timeout: { ms: TRANSFER_TIMEOUT_MS, message: "sftp transfer timed out" },
    });
  };
  return {
    upload: (hostId: string, localPath: string, remotePath: string, onProgress?: Progress) =>
      run(hostId, (sessionId) => core.invoke<string>("sftp_upload", { sessionId, localPath, remotePath }), onProgress),
    download: (hostId: string, remotePath: string, localPath: string, onProgress?: Progress) =>
      run(hostId, (sessionId) => core.invoke<string>("sftp_download", { sessionId, remotePath, localPath }), onProgress),
  };
}
