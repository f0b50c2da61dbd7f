import { useEffect, useRef } from "react";
import { create } from "zustand";

export interface MenuItem {
  label: string;
  hint?: string;
  marker?: string;
  className?: string;
  disabled?: boolean;
  // Written as data-* attributes of the entry, for tests and styles to find it by.
  data?: Record<string, string>;
  // Return a list to show a next step of the same menu instead of closing it.
  onSelect(): void | MenuItem[];
}

interface MenuState {
  menu: { x: number; y: number; items: MenuItem[]; label: string } | null;
  open(x: number, y: number, items: MenuItem[], label: string): void;
  replace(items: MenuItem[]): void;
  close(): void;
}

export const useMenuStore = create<MenuState>((set) => ({
  menu: null,
  open: (x, y, items, label) => set({ menu: { x, y, items, label } }),
  replace: (items) => set((s) => (s.menu ? { menu: { ...s.menu, items } } : {})),
  close: () => set({ menu: null }),
}));

// Opens a menu under an element (or at the pointer for a context menu).
export function openMenuAt(anchor: { clientX: number; clientY: number } | HTMLElement, items: MenuItem[], label: string): void {
  if (anchor instanceof HTMLElement) {
    const r = anchor.getBoundingClientRect();
    useMenuStore.getState().open(r.left, r.bottom, items, label);
  } else useMenuStore.getState().open(anchor.clientX, anchor.clientY, items, label);
}

const dataAttributes = (data: Record<string, string> | undefined) =>
  Object.fromEntries(Object.entries(data ?? {}).map(([name, value]) => [`data-${name}`, value]));

export function MenuHost() {
  const menu = useMenuStore((s) => s.menu);
  const close = useMenuStore((s) => s.close);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menu) return;
    const away = (e: MouseEvent) => !ref.current?.contains(e.target as Node) && close();
    const key = (e: KeyboardEvent) => e.key === "Escape" && close();
    window.addEventListener("mousedown", away, true);
    window.addEventListener("keydown", key, true);
    return () => {
      window.removeEventListener("mousedown", away, true);
      window.removeEventListener("keydown", key, true);
    };
  }, [menu, close]);
  if (!menu) return null;
  const left = Math.min(menu.x, window.innerWidth - 240);
  return (
    <div ref={ref} className="popup-menu" role="menu" aria-label={menu.label} style={{ left: Math.max(0, left), top: menu.y }}>
      {menu.items.map((item, i) => (
        <button
          key={i}
          type="button"
          role="menuitem"
          className={`menu-item${item.className ? ` ${item.className}` : ""}`}
          disabled={item.disabled}
          {...dataAttributes(item.data)}
          onClick={() => {
            const next = item.onSelect();
            if (Array.isArray(next)) useMenuStore.getState().replace(next);
            else close();
          }}
        >
          <span className="menu-label">{item.label}</span>
          {item.marker && <span className="menu-marker">{item.marker}</span>}
          {item.hint && <span className="menu-hint">{item.hint}</span>}
        </button>
      ))}
    </div>
  );
}
