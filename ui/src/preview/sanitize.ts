// HTML that came from a file (converted documents, rendered Markdown) made safe to insert:
// DOMPurify's allowlist keeps markup and drops scripts, handlers, SVG and MathML payloads and
// any URL scheme but the plain ones.
import DOMPurify from "dompurify";

const SAFE_URL = /^(?:(?:https?|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ["style", "form", "base", "link", "meta", "iframe", "object", "embed", "svg", "math"],
    FORBID_ATTR: ["srcdoc", "formaction", "style"],
    ALLOWED_URI_REGEXP: SAFE_URL,
    ALLOW_DATA_ATTR: false,
  });
}
