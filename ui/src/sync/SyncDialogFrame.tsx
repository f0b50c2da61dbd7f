// The frame both sync dialogs share: a backdrop under the app's question dialogs (so that a
// confirmation asked from inside shows on top), closed by Escape or its button unless the
// dialog is busy.
import { useEffect, type ReactNode } from "react";

import { isDialogOpen } from "../stores/modalStore";

interface FrameProps {
  kind: string;
  title: string;
  busy: boolean;
  onClose(): void;
  children: ReactNode;
}

export function SyncDialogFrame({ kind, title, busy, onClose, children }: FrameProps) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // A question shown on top answers its own Escape.
      if (event.key !== "Escape" || busy || isDialogOpen()) return;
      event.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [busy, onClose]);
  return (
    <div className="sync-dialog-backdrop">
      <div className="sync-dialog" role="dialog" aria-modal="true" aria-label={title} data-sync-dialog={kind} data-busy={busy ? "true" : "false"}>
        <h2 className="sync-dialog-title">{title}</h2>
        {children}
      </div>
    </div>
  );
}
