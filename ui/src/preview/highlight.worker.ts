// The highlighting worker: says it is ready, then answers one request with the highlighted
// markup, or null for a language the highlighter does not know.
import hljs from "highlight.js/lib/common";

self.onmessage = (event: MessageEvent<{ text: string; language: string }>) => {
  const { text, language } = event.data;
  let html: string | null = null;
  try {
    if (hljs.getLanguage(language)) html = hljs.highlight(text, { language, ignoreIllegals: true }).value;
  } catch {
    html = null;
  }
  self.postMessage({ kind: "result", html });
};
self.postMessage({ kind: "ready" });
