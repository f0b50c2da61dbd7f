import { t } from "../i18n";

export interface HostKeyDetails {
  address: string;
  keyType: string;
  fingerprint: string;
  // Set only for a key that differs from the one recorded for the host.
  previousFingerprint: string | null;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

// An IPv6 address takes brackets, or its port would read as one more group of it.
export function hostAddress(host: string, port: unknown): string {
  const shownHost = host.includes(":") && !host.startsWith("[") ? `[${host}]` : host;
  return typeof port === "number" ? `${shownHost}:${port}` : shownHost;
}

// A managed prompt carries the request inside {requestKey, request}; a bare one is the request.
export function hostKeyDetails(prompt: Record<string, unknown>): HostKeyDetails {
  const inner = prompt.request && typeof prompt.request === "object" ? (prompt.request as Record<string, unknown>) : prompt;
  const changed = inner.status === "changed";
  return {
    address: hostAddress(text(inner.host), inner.port),
    keyType: text(inner.keyType),
    fingerprint: text(inner.fingerprint),
    previousFingerprint: changed ? text(inner.previousFingerprint) : null,
  };
}

export function HostKeyPromptBody({ details }: { details: HostKeyDetails }) {
  const changed = details.previousFingerprint !== null;
  return (
    <div className={`host-key-prompt${changed ? " changed" : ""}`}>
      {changed ? <p className="host-key-warning">{t("hostKey.changedWarning")}</p> : <p>{t("hostKey.unknownLead")}</p>}
      <dl className="host-key-facts">
        <dt>{t("hostKey.host")}</dt>
        <dd className="host-key-address">{details.address}</dd>
        <dt>{t("hostKey.keyType")}</dt>
        <dd className="host-key-type">{details.keyType}</dd>
        <dt>{t("hostKey.fingerprint")}</dt>
        <dd className="host-key-fingerprint">{details.fingerprint}</dd>
        {changed && (
          <>
            <dt>{t("hostKey.previousFingerprint")}</dt>
            <dd className="host-key-previous">{details.previousFingerprint}</dd>
          </>
        )}
      </dl>
    </div>
  );
}

export const hostKeyTitle = (details: HostKeyDetails) => t(details.previousFingerprint !== null ? "hostKey.changedTitle" : "hostKey.title");
