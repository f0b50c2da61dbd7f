import { marked } from "marked";
import { useMemo, type MouseEvent } from "react";

import { t } from "../i18n";
import { useServices } from "../services/ServicesContext";
import { CodeView } from "./CodeView";
import type { PreviewProvider } from "./providers";
import { PreviewLoading, PreviewMessage } from "./PreviewStatus";
import { sanitizeHtml } from "./sanitize";
import { useDecodedText } from "./TextPreview";

export const MARKDOWN_RENDER_MAX_CHARS = 262_144;

// Raw HTML inside the Markdown goes through the same sanitiser as the rest of the output.
export const renderMarkdown = (text: string) => sanitizeHtml(marked.parse(text, { async: false, gfm: true }));

function RenderedMarkdown({ text }: { text: string }) {
  const { core } = useServices();
  const html = useMemo(() => renderMarkdown(text), [text]);
  // Links leave the application for the system browser; nothing navigates the page itself.
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const link = (event.target as HTMLElement).closest("a");
    if (!link) return;
    event.preventDefault();
    const url = link.getAttribute("href") ?? "";
    if (/^(https?|mailto):/i.test(url)) core.invoke("open_web_url", { url }).catch(() => {});
  };
  return <div className="preview-markdown" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />;
}

export function MarkdownPreview({ path, name, provider }: { path: string; name: string; provider: PreviewProvider }) {
  const load = useDecodedText(path, provider);
  if (load.state === "loading") return <PreviewLoading name={name} />;
  if (load.state === "failed") return <PreviewMessage text={load.message} alert />;
  if (load.value.kind === "binary") return <PreviewMessage text={t("preview.binaryText")} />;
  const text = load.value.text;
  if (text.length > MARKDOWN_RENDER_MAX_CHARS) {
    return (
      <div className="preview-scroll">
        <p className="preview-notice">{t("preview.markdownLarge")}</p>
        <CodeView text={text} language={null} />
      </div>
    );
  }
  return <RenderedMarkdown text={text} />;
}
