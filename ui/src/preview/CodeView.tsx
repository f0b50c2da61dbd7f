import { useEffect, useMemo, useState } from "react";
// The colours of the highlighter's classes; the interface is dark throughout.
import "highlight.js/styles/github-dark.css";

import { highlight } from "./highlightClient";
import { textBlocks } from "./textBlocks";

// Text as code: the plain blocks at once, replaced by the highlighted markup when the worker
// answers in time. The worker's markup holds only its own spans around escaped text.
export function CodeView({ text, language }: { text: string; language: string | null }) {
  const blocks = useMemo(() => textBlocks(text), [text]);
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    setHtml(null);
    if (!language) return;
    const stop = new AbortController();
    void highlight(text, language, stop.signal).then((markup) => !stop.signal.aborted && setHtml(markup));
    return () => stop.abort();
  }, [text, language]);
  if (html !== null) {
    return (
      <pre className="preview-code">
        <code className="hljs" data-highlighted="yes" dangerouslySetInnerHTML={{ __html: html }} />
      </pre>
    );
  }
  return (
    <pre className="preview-code">
      <code>
        {blocks.map((segments, i) => (
          <span key={i} className="preview-block">
            {segments.map((segment, j) => (
              <span key={j}>{segment}</span>
            ))}
          </span>
        ))}
      </code>
    </pre>
  );
}
