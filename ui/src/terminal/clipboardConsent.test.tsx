import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { ModalHost } from "../components/ModalHost";
import { useModalStore } from "../stores/modalStore";
import { askClipboardWrite, useClipboardConsentStore } from "./clipboardConsent";
import { ClipboardPolicy } from "./clipboardRequest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the clipboard question of a remote pane", () => {
  let root: Root;
  let host: HTMLElement;
  beforeEach(() => {
    useClipboardConsentStore.setState({ answers: {} });
    useModalStore.setState({ modals: [] });
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() => root.render(<ModalHost />));
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  const buttonNamed = (label: string) =>
    [...host.querySelectorAll("button")].find((b) => b.textContent?.match(label)) as HTMLButtonElement;

  it("does not start on Allow, so Enter typed for the shell grants nothing", async () => {
    const policy = new ClipboardPolicy("p1", true, () => askClipboardWrite("p1"));
    let allowed: boolean | undefined;
    await act(async () => void policy.mayWrite().then((v) => (allowed = v)));
    const dialog = host.querySelector('[role="dialog"]')!;
    expect(dialog).not.toBeNull();
    const focused = document.activeElement as HTMLElement;
    expect(focused).toBe(dialog);
    // Enter on the focused element, as a keyboard would deliver it (a focused button would
    // turn it into a click).
    await act(async () => {
      focused.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      if (focused instanceof HTMLButtonElement) focused.click();
    });
    expect(useModalStore.getState().modals).toHaveLength(1);
    expect(allowed).toBeUndefined();

    await act(async () => buttonNamed("Allow|允许").click());
    expect(allowed).toBe(true);
    // The answer is the pane's, not the view's: a new view of it is not asked.
    expect(await new ClipboardPolicy("p1", true, () => askClipboardWrite("p1")).mayWrite()).toBe(true);
    expect(useModalStore.getState().modals).toHaveLength(0);
  });
});
