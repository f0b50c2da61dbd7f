import { t } from "../i18n";
import { useServices } from "../services/ServicesContext";
import { decodePreviewBytes } from "./decodeText";
import { extensionOf, type PreviewProvider } from "./providers";
import { PreviewLoading, PreviewMessage } from "./PreviewStatus";
import { readFailureText, readPreviewBytes } from "./readPreview";
import { MAX_TABLE_COLS, MAX_TABLE_ROWS } from "./tableLayout";
import type { TableRequest, TableResult } from "./tableParse";
import { TableView } from "./TableView";
import { useLoad } from "./useLoad";
import { runWorker } from "./workerRun";

// A file of 10 MiB parses in well under this on a slow machine; past it the worker is stuck.
const TABLE_ANSWER_MS = 60_000;

type Outcome = { kind: "binary" } | { kind: "empty" } | { kind: "table"; table: TableResult };

export function TablePreview({ path, name, provider }: { path: string; name: string; provider: PreviewProvider }) {
  const { core } = useServices();
  const limit = provider.limit ?? 0;
  const load = useLoad<Outcome>(
    `${provider.id}:${path}`,
    async (signal) => {
      const decoded = decodePreviewBytes(await readPreviewBytes(core, path, limit));
      if (decoded.kind === "binary") return { kind: "binary" };
      if (decoded.text.trim() === "") return { kind: "empty" };
      const request: TableRequest = { text: decoded.text, tsv: extensionOf(path) === "tsv", maxRows: MAX_TABLE_ROWS, maxCols: MAX_TABLE_COLS };
      const start = () => new Worker(new URL("./table.worker.ts", import.meta.url), { type: "module" });
      return { kind: "table", table: await runWorker<TableResult>(start, request, { answerMs: TABLE_ANSWER_MS }, signal) };
    },
    (e) => readFailureText(e, limit),
  );
  if (load.state === "loading") return <PreviewLoading name={name} />;
  if (load.state === "failed") return <PreviewMessage text={load.message} alert />;
  if (load.value.kind === "binary") return <PreviewMessage text={t("preview.binaryTable")} />;
  if (load.value.kind === "empty") return <PreviewMessage text={t("preview.emptyTable")} />;
  return <TableView data={load.value.table} />;
}
