// A page: the regions of its splits, the slot its panes are placed into (see PaneLayer), the
// dividers drawn over them, and dropping panes into it.
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";

import { useWorkspaceStore, type Tab } from "../../stores/workspaceStore";
import { chooseDropTarget, type DropCandidate, type DropChoice } from "../../workspace/dropTarget";
import { cssRect, DIVIDER_PX, layoutPage, type PlacedSplit } from "../../workspace/geometry";
import type { PaneSlots } from "./paneSlots";
import { draggedPaneId, movePaneFromDrop, PANE_TYPE } from "./paneDrag";

function Divider({ tabId, split }: { tabId: string; split: PlacedSplit }) {
  const setRatio = useWorkspaceStore((s) => s.setSplitRatio);
  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    const region = e.currentTarget.parentElement?.querySelector(`.split[data-layout-path="${split.path}"]`);
    if (!region) return;
    const rect = region.getBoundingClientRect();
    const size = (split.direction === "row" ? rect.width : rect.height) - DIVIDER_PX;
    if (size <= 0) return;
    const start = split.direction === "row" ? e.clientX : e.clientY;
    const startRatio = split.ratio;
    const target = e.currentTarget;
    target.setPointerCapture?.(e.pointerId);
    const move = (ev: PointerEvent) => setRatio(tabId, split.path, startRatio + ((split.direction === "row" ? ev.clientX : ev.clientY) - start) / size);
    const end = () => {
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", end);
      target.removeEventListener("pointercancel", end);
      target.removeEventListener("lostpointercapture", end);
    };
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", end);
    target.addEventListener("pointercancel", end);
    target.addEventListener("lostpointercapture", end);
    e.preventDefault();
  };
  return (
    <div
      className={`divider divider-${split.direction}`}
      style={cssRect(split.divider)}
      data-divider-path={split.path}
      onPointerDown={onPointerDown}
    />
  );
}

function candidatesIn(panel: HTMLElement): DropCandidate[] {
  return [...panel.querySelectorAll<HTMLElement>("[data-layout-path]")].map((el) => {
    const r = el.getBoundingClientRect();
    const paneId = el.dataset.leafPaneId;
    return { path: el.dataset.layoutPath ?? "", kind: paneId ? "pane" : "split", paneId, rect: { left: r.left, top: r.top, width: r.width, height: r.height } };
  });
}

type Preview = { choice: DropChoice; style: React.CSSProperties };

// Drag events over a pane bubble through the document, not through this component (the
// panes are rendered elsewhere), so the page listens on its element.
function usePaneDrops(panel: React.RefObject<HTMLDivElement | null>, tabId: string, setPreview: (p: Preview | null) => void) {
  useEffect(() => {
    const element = panel.current;
    if (!element) return;
    let shown: Preview | null = null;
    const show = (p: Preview | null) => {
      shown = p;
      setPreview(p);
    };
    const choose = (e: DragEvent): DropChoice | null => {
      if (!e.dataTransfer?.types.includes(PANE_TYPE)) return null;
      return chooseDropTarget(candidatesIn(element), e.clientX, e.clientY, draggedPaneId());
    };
    const onDragOver = (e: DragEvent) => {
      const choice = choose(e);
      if (!choice) return show(null);
      e.preventDefault();
      const target = element.querySelector<HTMLElement>(`[data-layout-path="${choice.path}"]`);
      const panelRect = element.getBoundingClientRect();
      const r = target?.getBoundingClientRect();
      if (!r) return;
      const half = { left: r.left - panelRect.left, top: r.top - panelRect.top, width: r.width, height: r.height };
      if (choice.side === "right") half.left += r.width / 2;
      if (choice.side === "bottom") half.top += r.height / 2;
      if (choice.side === "left" || choice.side === "right") half.width /= 2;
      else half.height /= 2;
      show({ choice, style: half });
    };
    const onDragLeave = (e: DragEvent) => {
      if (!element.contains(e.relatedTarget as Node | null)) show(null);
    };
    const onDrop = (e: DragEvent) => {
      const choice = choose(e) ?? shown?.choice;
      show(null);
      if (!choice) return;
      e.preventDefault();
      movePaneFromDrop(e, { kind: "layout", tabId, path: choice.path, side: choice.side });
    };
    element.addEventListener("dragover", onDragOver);
    element.addEventListener("dragleave", onDragLeave);
    element.addEventListener("drop", onDrop);
    return () => {
      element.removeEventListener("dragover", onDragOver);
      element.removeEventListener("dragleave", onDragLeave);
      element.removeEventListener("drop", onDrop);
    };
  }, [panel, tabId, setPreview]);
}

export function TabPanel({ tab, visible, slots }: { tab: Tab; visible: boolean; slots: PaneSlots }) {
  const [preview, setPreview] = useState<Preview | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  usePaneDrops(ref, tab.id, setPreview);
  const { splits } = useMemo(() => layoutPage(tab.root), [tab.root]);
  const slotRef = useMemo(() => slots.slotRef(tab.id), [slots, tab.id]);
  return (
    <div ref={ref} className="tab-panel" hidden={!visible} data-panel-tab-id={tab.id}>
      {splits.map((split) => (
        <div key={`region:${split.path}`} className={`split split-${split.direction}`} style={cssRect(split.rect)} data-layout-path={split.path} />
      ))}
      <div className="pane-slot" ref={slotRef} />
      {splits.map((split) => (
        <Divider key={`divider:${split.path}`} tabId={tab.id} split={split} />
      ))}
      {preview && <div className="drop-preview" style={preview.style} />}
    </div>
  );
}
