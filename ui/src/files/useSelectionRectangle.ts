// Drawing the selection rectangle in a pane's list: from a press in its empty space, or from
// a press on a row that moves more vertically than horizontally (a sideways move drags the
// rows instead). The list scrolls while the pointer is held near its top or bottom edge.
import { useEffect, useRef, useState, type DragEvent, type MouseEvent as ReactMouseEvent, type RefObject } from "react";

import { edgeScroll, mostlyVertical, rectangleSelection } from "./selectionRectangle";

export interface Rectangle {
  left: number;
  top: number;
  width: number;
  height: number;
}

interface Drawing {
  x0: number;
  y0: number;
  clientX: number;
  clientY: number;
  base: ReadonlySet<string>;
  additive: boolean;
}

interface Options {
  list: RefObject<HTMLDivElement | null>;
  shown(): readonly string[];
  selected(): ReadonlySet<string>;
  select(paths: string[]): void;
}

const SCROLL_TICK_MS = 50;

export function useSelectionRectangle({ list, shown, selected, select }: Options) {
  const [rectangle, setRectangle] = useState<Rectangle | null>(null);
  const drawing = useRef<Drawing | null>(null);
  const press = useRef<{ x: number; y: number; additive: boolean } | null>(null);
  const stop = useRef<(() => void) | null>(null);
  const latest = useRef({ shown, selected, select });
  latest.current = { shown, selected, select };

  useEffect(() => () => stop.current?.(), []);

  const contentPoint = (clientX: number, clientY: number) => {
    const element = list.current!;
    const box = element.getBoundingClientRect();
    return { x: clientX - box.left + element.scrollLeft, y: clientY - box.top + element.scrollTop };
  };

  const redraw = () => {
    const d = drawing.current;
    if (!d || !list.current) return;
    const { x, y } = contentPoint(d.clientX, d.clientY);
    setRectangle({ left: Math.min(d.x0, x), top: Math.min(d.y0, y), width: Math.abs(x - d.x0), height: Math.abs(y - d.y0) });
    latest.current.select(rectangleSelection(d.base, latest.current.shown(), d.y0, y, d.additive));
  };

  const begin = (clientX: number, clientY: number, additive: boolean) => {
    if (!list.current) return;
    stop.current?.();
    const { x, y } = contentPoint(clientX, clientY);
    drawing.current = { x0: x, y0: y, clientX, clientY, base: additive ? new Set(latest.current.selected()) : new Set(), additive };
    const move = (e: MouseEvent) => {
      if (!drawing.current) return;
      drawing.current.clientX = e.clientX;
      drawing.current.clientY = e.clientY;
      redraw();
    };
    const tick = setInterval(() => {
      const element = list.current;
      const d = drawing.current;
      if (!element || !d) return;
      const box = element.getBoundingClientRect();
      const step = edgeScroll(d.clientY, box.top, box.bottom);
      if (step === 0) return;
      element.scrollTop += step;
      redraw();
    }, SCROLL_TICK_MS);
    const end = () => {
      clearInterval(tick);
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", end);
      drawing.current = null;
      stop.current = null;
      setRectangle(null);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", end);
    stop.current = end;
    redraw();
  };

  return {
    rectangle,
    // A press on the list itself, outside every row.
    onEmptyPress(e: ReactMouseEvent) {
      if (e.button !== 0) return;
      e.preventDefault();
      begin(e.clientX, e.clientY, e.ctrlKey || e.metaKey);
    },
    onRowPress(e: ReactMouseEvent) {
      press.current = e.button === 0 ? { x: e.clientX, y: e.clientY, additive: e.ctrlKey || e.metaKey } : null;
    },
    // True when the row drag became a rectangle instead.
    takeRowDrag(e: DragEvent): boolean {
      const from = press.current;
      if (!from || !mostlyVertical(e.clientX - from.x, e.clientY - from.y)) return false;
      e.preventDefault();
      begin(from.x, from.y, from.additive);
      drawing.current!.clientX = e.clientX;
      drawing.current!.clientY = e.clientY;
      redraw();
      return true;
    },
  };
}
