// Release notes cards: the notes are Markdown from the update server, so they are rendered
// and then sanitised with an allowlist; links open in the system browser.
import DOMPurify from "dompurify";
import { marked } from "marked";
import { useMemo, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";

import { notesFor, type ReleaseEntry } from "../lib/releaseNotes";
import { useServices } from "../services/ServicesContext";

const ALLOWED_TAGS = ["p", "br", "strong", "em", "del", "code", "pre", "blockquote", "ul", "ol", "li", "a", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "table", "thead", "tbody", "tr", "th", "td"];

export function renderNotes(markdown: string): string {
  const html = marked.parse(markdown, { async: false, gfm: true });
  return DOMPurify.sanitize(html, { ALLOWED_TAGS, ALLOWED_ATTR: ["href", "title"], ALLOWED_URI_REGEXP: /^(?:https?|mailto):/i });
}

function Markdown({ text }: { text: string }) {
  const { core } = useServices();
  const html = useMemo(() => renderNotes(text), [text]);
  const openLink = (event: MouseEvent<HTMLDivElement>) => {
    const link = (event.target as HTMLElement).closest("a");
    if (!link) return;
    event.preventDefault();
    const url = link.getAttribute("href");
    if (url) core.invoke("open_web_url", { url }).catch(() => {});
  };
  return <div className="release-notes-text" onClick={openLink} dangerouslySetInnerHTML={{ __html: html }} />;
}

export function ReleaseNoteCard({ entry, read = false }: { entry: ReleaseEntry; read?: boolean }) {
  const { t, i18n } = useTranslation();
  return (
    <article className="release-note-card" data-version={entry.version}>
      <header>
        <strong>v{entry.version}</strong>
        <span className="release-note-date">{entry.date}</span>
        <span className={`release-note-severity severity-${entry.severity}`}>{t(`update.severity.${entry.severity}`)}</span>
        {read && <span className="release-note-read">{t("update.page.read")}</span>}
      </header>
      <Markdown text={notesFor(entry, i18n.language)} />
    </article>
  );
}
