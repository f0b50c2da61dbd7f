import { useTranslation } from "react-i18next";

import type { HostProfile } from "../config/defaults";
import { hopCandidates, MAX_HOPS, normalizeJumpChain, validateJumpChain } from "../config/jumpChain";

const hopLabel = (h: HostProfile) => h.name || `${h.username}@${h.host}:${h.port}`;

function moved(chain: string[], from: number, to: number): string[] {
  if (to < 0 || to >= chain.length) return chain;
  const next = [...chain];
  [next[from], next[to]] = [next[to], next[from]];
  return next;
}

export function JumpHosts({ hostId, chain, hosts, onChange }: { hostId: string; chain: string[]; hosts: HostProfile[]; onChange(chain: string[]): void }) {
  const { t } = useTranslation();
  const byId = new Map(hosts.map((h) => [h.id, h]));
  const candidates = hopCandidates(hostId, chain, hosts);
  const full = chain.length >= MAX_HOPS;
  const addTitle = full ? t("editor.jumpFull") : candidates.length === 0 ? t("editor.jumpNone") : undefined;
  const problem = validateJumpChain(hostId, chain, hosts);
  return (
    <fieldset className="editor-section jump-hosts">
      <legend>{t("editor.jumpHeading", { used: chain.length, max: MAX_HOPS })}</legend>
      {chain.length === 0 ? (
        <p className="editor-hint">{t("editor.jumpEmpty")}</p>
      ) : (
        <ol className="jump-list">
          {chain.map((id, i) => {
            const hop = byId.get(id);
            return (
              <li key={`${id}-${i}`} data-hop-id={id}>
                <span>{hop ? hopLabel(hop) : `${id} ${t("editor.jumpDeleted")}`}</span>
                <button type="button" disabled={i === 0} onClick={() => onChange(moved(chain, i, i - 1))}>
                  {t("editor.moveUp")}
                </button>
                <button type="button" disabled={i === chain.length - 1} onClick={() => onChange(moved(chain, i, i + 1))}>
                  {t("editor.moveDown")}
                </button>
                <button type="button" onClick={() => onChange(chain.filter((_, j) => j !== i))}>
                  {t("editor.removeSecret")}
                </button>
              </li>
            );
          })}
        </ol>
      )}
      <select
        name="addJumpHost"
        value=""
        disabled={addTitle !== undefined}
        title={addTitle}
        onChange={(e) => e.currentTarget.value && onChange(normalizeJumpChain([...chain, e.currentTarget.value]))}
      >
        <option value="">{addTitle ?? t("editor.jumpAdd")}</option>
        {candidates.map((h) => (
          <option key={h.id} value={h.id}>
            {hopLabel(h)}
          </option>
        ))}
      </select>
      {problem && <p className="editor-error">{t(`editor.chain.${problem.reason}`, "hop" in problem ? { hop: problem.hop } : {})}</p>}
    </fieldset>
  );
}
