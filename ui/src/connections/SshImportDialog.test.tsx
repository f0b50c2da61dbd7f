import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { ModalHost } from "../components/ModalHost";
import { withServices } from "../services/services.testSupport";
import { useHostStore } from "../stores/hostStore";
import { useModalStore } from "../stores/modalStore";
import { useToastStore } from "../stores/toastStore";
import type { SshConfigEntry } from "./sshImport";
import { openSshImportDialog } from "./SshImportDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const entry = (alias: string, more: Partial<SshConfigEntry> = {}): SshConfigEntry => ({
  alias, aliases: [alias], host: `${alias}.lan`, port: null, username: null, identityFile: null, proxyJump: null,
  lineStart: 1, lineEnd: 1, ...more,
});

const row = (index: number) => document.querySelectorAll<HTMLLIElement>(".ssh-import-list li")[index];
const box = (index: number) => row(index).querySelector<HTMLInputElement>("input[type=checkbox]")!;

describe("the SSH configuration import dialog", () => {
  let root: Root;
  let host: HTMLElement;

  beforeEach(() => {
    useHostStore.setState(useHostStore.getInitialState(), true);
    useModalStore.setState(useModalStore.getInitialState(), true);
    useToastStore.setState({ toasts: [] });
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("shows a Match block as not imported, and tells apart equal blocks of two files", async () => {
    const entries = [
      entry("web", { lineStart: 1, lineEnd: 3 }),
      { ...entry("Match host x", { aliases: [], host: "Match host x", username: "m", lineStart: 4 }), skipReason: "match" as const },
      // Two files' Host blocks with the same first line and alias (an included file's lines count from 1).
      entry("dup", { lineStart: 1 }),
      entry("dup", { lineStart: 1 }),
    ];
    const invoke = async <T,>(name: string) => (name === "ssh_config_parse" ? entries : null) as T;
    act(() => root.render(withServices(<ModalHost />, invoke)));
    await act(async () => openSshImportDialog());

    expect(row(1).dataset.importAlias).toBe("Match host x");
    expect(box(1).disabled).toBe(true);
    expect(box(1).checked).toBe(false);
    expect(row(1).querySelector(".ssh-import-reason")?.textContent).toBe("Match 块，未导入（按条件生效，不对应单台主机）。");
    expect(row(1).querySelector(".ssh-import-target")).toBeNull();

    expect([0, 2, 3].map((i) => box(i).checked)).toEqual([true, true, true]);
    act(() => box(3).click());
    expect([box(2).checked, box(3).checked]).toEqual([true, false]);

    act(() => document.querySelector<HTMLButtonElement>(".ssh-import-run")!.click());
    expect(useHostStore.getState().hosts.map((h) => [h.name, h.host])).toEqual([["web", "web.lan"], ["dup", "dup.lan"]]);
  });
});
