// Everything the file view keeps alive while the interface runs: the pane controller, the
// batch queue and the answers to the core's conflict questions. Made once with the services.
import type { Core } from "../bridge";
import { describeError, t } from "../i18n";
import { newId } from "../config/ids";
import { awaitTransfer } from "../preview/transferWait";
import { fileSessionOf, usableSessionId } from "../processes/hostSelection";
import { useConnectionStore, useTransferStore } from "../stores/liveStores";
import { getSettings } from "../stores/settingsStore";
import { toast, useToastStore } from "../stores/toastStore";
import { askConflict } from "./ConflictQuestion";
import { ConflictDecider, ConflictHolder } from "./conflicts";
import { EditCopies } from "./editCopies";
import { useFileWorkspace } from "./fileWorkspaceStore";
import { CoreConflictAnswers } from "./coreConflicts";
import { BatchOperations, type OperationDeps } from "./fileOperations";
import { FilesController } from "./filesController";
import type { TransferRecord } from "./transferTasks";

export interface FileViewSession {
  controller: FilesController;
  batches: BatchOperations;
  decider: ConflictDecider;
  operationDeps: OperationDeps;
  editCopies: EditCopies;
}

export function createFileViewSession(core: Core): FileViewSession {
  const controller = new FilesController({ invoke: core.invoke, listen: core.listen, describe: describeError, t, notices: { error: (title, description) => void toast.error(title, description) } });
  const operationDeps: OperationDeps = { invoke: core.invoke, listen: core.listen, describe: describeError, t, notices: useToastStore.getState() };
  const batches = new BatchOperations(operationDeps);
  controller.onSessionChange((_host, sessionId) => batches.sessionChanged(sessionId));
  const decider = new ConflictDecider(() => getSettings().conflictPolicy ?? "ask", askConflict);
  const answers = new CoreConflictAnswers({
    invoke: core.invoke,
    decider,
    lookup: (id) => useTransferStore.getState().byId[id] as unknown as TransferRecord | undefined,
    failed: (error) => toast.error(t("files.conflict.failed"), describeError(error)),
  });
  const finished = new Set<string>();
  useTransferStore.subscribe((s, before) => {
    if (s.byId === before.byId) return;
    const records = Object.values(s.byId) as unknown as TransferRecord[];
    answers.consider(records);
    // Each transfer that ends well shows its result in the pane it went into, once.
    for (const record of records) {
      if (!record.done || record.error || record.paused || finished.has(record.id)) continue;
      finished.add(record.id);
      controller.reload(record.direction === "upload" ? "remote" : "local");
    }
  });
  // Each save of an edit copy is an action of its own, with its own "apply to all" holder.
  const editCopies = new EditCopies({
    invoke: core.invoke,
    awaitTransfer: (transferId) => awaitTransfer(core, transferId),
    sessionFor: (hostId) => usableSessionId(fileSessionOf(useConnectionStore.getState().byId[hostId] as never)) || null,
    decide: (question) => decider.decide(new ConflictHolder(), question),
    newId: () => newId(),
    drafts: {
      list: () => useFileWorkspace.getState().drafts,
      put: (draft) => useFileWorkspace.getState().putDraft(draft),
      remove: (id) => useFileWorkspace.getState().removeDraft(id),
    },
  });
  return { controller, batches, decider, operationDeps, editCopies };
}
