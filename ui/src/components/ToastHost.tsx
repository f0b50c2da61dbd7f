import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { remainingTime, useToastStore, visibleToasts, type Toast } from "../stores/toastStore";

function ProgressLine({ toast }: { toast: Toast }) {
  const { t } = useTranslation();
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const p = toast.progress!;
  const percent = p.total > 0 ? Math.min(100, Math.round((p.completed / p.total) * 100)) : 0;
  const remaining = remainingTime(now - toast.createdAt, p.total, p.completed, (k, v) => t(k, v));
  return (
    <div className="toast-progress">
      <div className="toast-bar">
        <div style={{ width: `${percent}%` }} />
      </div>
      <div className="toast-progress-text">
        <span>{percent}%</span>
        {p.stage && <span>{p.stage}</span>}
        {remaining && <span>{remaining}</span>}
      </div>
      {p.currentPath && <div className="toast-path">{p.currentPath}</div>}
    </div>
  );
}

export function ToastHost() {
  const { t } = useTranslation();
  const toasts = useToastStore((s) => s.toasts);
  const dismiss = useToastStore((s) => s.dismiss);
  return (
    <div className="toast-host" aria-live="polite">
      {visibleToasts(toasts).map((toast) => (
        <div key={toast.id} className={`toast toast-${toast.kind}`} role={toast.kind === "error" ? "alert" : "status"}>
          <div className="toast-head">
            <span className="toast-title">{toast.title}</span>
            <button type="button" className="toast-close" aria-label={t("toast.close")} onClick={() => dismiss(toast.id)}>
              ✕
            </button>
          </div>
          {toast.description && <div className="toast-description">{toast.description}</div>}
          {toast.progress && <ProgressLine toast={toast} />}
          {toast.onCancel && (
            <button type="button" className="toast-cancel" onClick={toast.onCancel}>
              {t("toast.cancel")}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
