// What a sync did path by path: the outcome, the path, and where it went or why not, each in
// the interface's words. The path keeps its column however long the reason is.
import { useTranslation } from "react-i18next";

import type { PathResult } from "../files/fileOperations";
import { syncFailureText } from "./syncMessages";

export function ResultList({ results }: { results: readonly PathResult[] }) {
  const { t, i18n } = useTranslation();
  return (
    <ul className="sync-results">
      {results.map((r, index) => (
        <li key={`${r.path}\u0000${index}`} data-result-path={r.path} data-outcome={r.outcome}>
          <span className="sync-outcome">{t(`sync.outcome.${r.outcome}`, { defaultValue: r.outcome })}</span>
          <span className="sync-path">{r.path}</span>
          <span className="sync-detail">
            {r.target && <span className="sync-target">{r.target}</span>}
            {r.message && <span className="sync-message">{syncFailureText(r.message, t, i18n.language)}</span>}
          </span>
        </li>
      ))}
    </ul>
  );
}
