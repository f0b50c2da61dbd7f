import { create } from "zustand";

export type ToastKind = "success" | "error" | "info";

export interface ToastProgress {
  total: number;
  completed: number;
  stage?: string;
  currentPath?: string;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  description?: string;
  // Milliseconds; null keeps it until it is updated or dismissed.
  duration: number | null;
  progress?: ToastProgress;
  onCancel?: () => void;
  createdAt: number;
}

export type ToastInput = Partial<Omit<Toast, "id" | "createdAt">> & { title: string };

export const DEFAULT_DURATION_MS = 3600;
export const MAX_SHOWN = 6;

interface ToastStore {
  toasts: Toast[];
  show(input: ToastInput): number;
  update(id: number, patch: Partial<Omit<Toast, "id" | "createdAt">>): void;
  dismiss(id: number): void;
}

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function schedule(id: number, duration: number | null) {
  clearTimeout(timers.get(id));
  timers.delete(id);
  if (duration === null) return;
  timers.set(
    id,
    setTimeout(() => useToastStore.getState().dismiss(id), duration),
  );
}

export const useToastStore = create<ToastStore>((set) => ({
  toasts: [],
  show: (input) => {
    const id = nextId++;
    const toast: Toast = { kind: "info", duration: DEFAULT_DURATION_MS, ...input, id, createdAt: Date.now() };
    set((s) => ({ toasts: [...s.toasts, toast] }));
    schedule(id, toast.duration);
    return id;
  },
  update: (id, patch) => {
    set((s) => ({ toasts: s.toasts.map((t) => (t.id === id ? { ...t, ...patch } : t)) }));
    if ("duration" in patch) schedule(id, patch.duration ?? null);
  },
  dismiss: (id) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
    set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
  },
}));

export const toast = {
  success: (title: string, description?: string) => useToastStore.getState().show({ kind: "success", title, description }),
  error: (title: string, description?: string) => useToastStore.getState().show({ kind: "error", title, description }),
  info: (title: string, description?: string) => useToastStore.getState().show({ kind: "info", title, description }),
  running: (title: string, options: { progress?: ToastProgress; onCancel?: () => void; description?: string } = {}) =>
    useToastStore.getState().show({ kind: "info", title, duration: null, ...options }),
};

// Only the newest few are on screen.
export const visibleToasts = (toasts: Toast[]) => toasts.slice(-MAX_SHOWN);

// The remaining time of a progress, estimated from the pace so far.
export function remainingTime(
  elapsedMs: number,
  total: number,
  completed: number,
  t: (key: string, values?: Record<string, number>) => string,
): string | null {
  if (completed <= 0 || completed >= total) return null;
  const seconds = Math.round(((elapsedMs / 1000) * (total - completed)) / completed);
  if (seconds < 10) return t("toast.remaining.under10");
  if (seconds < 60) return t("toast.remaining.seconds", { s: seconds });
  if (seconds < 3600) {
    const m = Math.floor(seconds / 60);
    const s = seconds % 60;
    return s ? t("toast.remaining.minutesSeconds", { m, s }) : t("toast.remaining.minutes", { m });
  }
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  return m ? t("toast.remaining.hoursMinutes", { h, m }) : t("toast.remaining.hours", { h });
}
