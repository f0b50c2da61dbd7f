import { useEffect, useRef } from "react";

import { useModalStore } from "../stores/modalStore";

// Shows the oldest open dialog; Escape dismisses it.
export function ModalHost() {
  const modal = useModalStore((s) => s.modals[0]);
  const close = useModalStore((s) => s.close);
  const dialog = useRef<HTMLDivElement>(null);
  const focusDialog = modal?.focus === "dialog";
  useEffect(() => {
    if (modal && focusDialog) dialog.current?.focus();
  }, [modal, focusDialog]);
  useEffect(() => {
    if (!modal) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        close(modal.id, null);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [modal, close]);
  if (!modal) return null;
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close(modal.id, null)}>
      <div className="modal" role="dialog" aria-modal="true" aria-label={modal.title} ref={dialog} tabIndex={-1}>
        <h2 className="modal-title">{modal.title}</h2>
        {modal.body && <div className="modal-body">{modal.body}</div>}
        <div className="modal-buttons">
          {modal.buttons.map((b) => (
            <button
              key={b.value}
              type="button"
              className={b.primary ? "primary" : b.danger ? "danger" : undefined}
              autoFocus={b.primary && !focusDialog}
              onClick={() => close(modal.id, b.value)}
            >
              {b.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
