import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { describeError } from "../../i18n";
import { useServices } from "../../services/ServicesContext";

type AgentState = { state: "loading" } | { state: "ready"; available: boolean; keys: string[] } | { state: "failed"; error: string };

export function AgentSection() {
  const { t } = useTranslation();
  const { core } = useServices();
  const [agent, setAgent] = useState<AgentState>({ state: "loading" });
  const refresh = useCallback(() => {
    core.call("ssh_agent_status").then(
      (reply) => {
        const r = (reply ?? {}) as { available?: unknown; keys?: unknown };
        setAgent({ state: "ready", available: r.available === true, keys: Array.isArray(r.keys) ? r.keys.filter((k): k is string => typeof k === "string") : [] });
      },
      (error) => setAgent({ state: "failed", error: describeError(error) }),
    );
  }, [core]);
  useEffect(refresh, [refresh]);
  return (
    <section className="settings-section agent">
      <h3>
        {t("keys.agent")}
        <button type="button" data-action="agent-refresh" onClick={refresh}>
          {t("keys.refresh")}
        </button>
      </h3>
      {agent.state === "failed" && <p className="settings-error">{agent.error}</p>}
      {agent.state === "ready" && !agent.available && (
        <p className="agent-state">
          <strong>{t("keys.agentUnavailable")}</strong> {t("keys.agentUnavailableBody")}
        </p>
      )}
      {agent.state === "ready" && agent.available && (
        <div className="agent-state">
          <strong>{t("keys.agentRunning")}</strong>
          {agent.keys.length === 0 ? (
            <p>{t("keys.agentNoKeys")}</p>
          ) : (
            <ul className="settings-list">
              {agent.keys.map((line) => (
                <li key={line}>
                  <code>{line}</code>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
