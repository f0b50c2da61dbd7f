// Word documents and spreadsheets: their readers are large, so each is loaded as a chunk of
// its own only when such a file is opened.
import { useState } from "react";

import { t } from "../i18n";
import { useServices } from "../services/ServicesContext";
import type { PreviewProvider } from "./providers";
import { PreviewLoading, PreviewMessage } from "./PreviewStatus";
import { isTooLarge, readFailureText, readPreviewBytes } from "./readPreview";
import { sanitizeHtml } from "./sanitize";
import { sheetTable, type SheetTables } from "./sheetRows";
import { TableView } from "./TableView";
import { useLoad } from "./useLoad";

function failureText(error: unknown, limit: number, fallback: string) {
  return isTooLarge(error) ? readFailureText(error, limit) : fallback;
}

export function DocxPreview({ path, name, provider }: { path: string; name: string; provider: PreviewProvider }) {
  const { core } = useServices();
  const limit = provider.limit ?? 0;
  const load = useLoad(
    `${provider.id}:${path}`,
    async () => {
      const bytes = await readPreviewBytes(core, path, limit);
      const { convertDocx } = await import("./docxChunk");
      return sanitizeHtml(await convertDocx(bytes));
    },
    (e) => failureText(e, limit, t("preview.docxFailed")),
  );
  if (load.state === "loading") return <PreviewLoading name={name} />;
  if (load.state === "failed") return <PreviewMessage text={load.message} alert />;
  return <div className="preview-document" dangerouslySetInnerHTML={{ __html: load.value }} />;
}

export function SheetPreview({ path, name, provider }: { path: string; name: string; provider: PreviewProvider }) {
  const { core } = useServices();
  const limit = provider.limit ?? 0;
  const [shown, setShown] = useState(0);
  const load = useLoad<SheetTables>(
    `${provider.id}:${path}`,
    async () => {
      const bytes = await readPreviewBytes(core, path, limit);
      const { readWorkbook } = await import("./sheetChunk");
      return readWorkbook(bytes);
    },
    (e) => failureText(e, limit, t("preview.sheetFailed")),
  );
  if (load.state === "loading") return <PreviewLoading name={name} />;
  if (load.state === "failed") return <PreviewMessage text={load.message} alert />;
  const sheets = load.value;
  if (sheets.length === 0) return <PreviewMessage text={t("preview.emptyTable")} />;
  const sheet = sheets[Math.min(shown, sheets.length - 1)];
  const table = sheetTable(sheet.rows);
  return (
    <div className="preview-sheets">
      <div className="preview-sheet-tabs" role="tablist">
        {sheets.map((s, i) => (
          <button key={s.name} type="button" role="tab" aria-selected={i === shown} data-sheet={s.name} onClick={() => setShown(i)}>
            {s.name}
          </button>
        ))}
      </div>
      {table ? <TableView data={table} /> : <PreviewMessage text={t("preview.emptyTable")} />}
    </div>
  );
}
