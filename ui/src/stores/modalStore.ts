import type { ReactNode } from "react";
import { create } from "zustand";

export interface ModalButton {
  label: string;
  value: string;
  primary?: boolean;
  danger?: boolean;
}

export interface Modal {
  id: number;
  title: string;
  body?: ReactNode;
  buttons: ModalButton[];
  // Where the focus starts: on the primary button, or on the dialog itself for a question
  // that arrives unasked, so that a key typed for something else cannot answer it.
  focus?: "primary" | "dialog";
  resolve(value: string | null): void;
}

interface ModalStore {
  modals: Modal[];
  open(modal: Omit<Modal, "id" | "resolve">): Promise<string | null>;
  close(id: number, value: string | null): void;
}

let nextId = 1;

// Dialogs queue: the oldest open one is shown; its answer resolves the caller's promise
// (null when dismissed).
export const useModalStore = create<ModalStore>((set, get) => ({
  modals: [],
  open: (modal) =>
    new Promise((resolve) => {
      const id = nextId++;
      set((s) => ({ modals: [...s.modals, { ...modal, id, resolve }] }));
    }),
  close: (id, value) => {
    const modal = get().modals.find((m) => m.id === id);
    if (!modal) return;
    set((s) => ({ modals: s.modals.filter((m) => m.id !== id) }));
    modal.resolve(value);
  },
}));

export const isDialogOpen = () => useModalStore.getState().modals.length > 0;

export function confirmDialog(title: string, body: ReactNode, ok: string, cancel: string): Promise<boolean> {
  return useModalStore
    .getState()
    .open({ title, body, buttons: [{ label: cancel, value: "cancel" }, { label: ok, value: "ok", primary: true }] })
    .then((v) => v === "ok");
}
