import { beforeEach, expect, it } from "vitest";

import "../i18n";
import { useHostStore } from "../stores/hostStore";
import { useLoginShellStore } from "../stores/loginShellStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { localTitle } from "./localTitles";
import { followLoginShellTitles } from "./loginShellTitles";

beforeEach(() => {
  for (const store of [useHostStore, useWorkspaceStore, useLoginShellStore] as unknown as Array<{ setState(s: unknown, replace: true): void; getInitialState(): unknown }>) {
    store.setState(store.getInitialState(), true);
  }
});

it("retitles the local panes made before the login shell was known, and no other", () => {
  const stop = followLoginShellTitles();
  const ws = () => useWorkspaceStore.getState();
  const early = ws().openTab({ kind: "local" }, localTitle()).paneId;
  const renamed = ws().openTab({ kind: "local" }, "build box").paneId;
  expect(ws().panes[early].title).toBe("本机 · zsh");
  useLoginShellStore.getState().set("/usr/bin/bash");
  expect(ws().panes[early].title).toBe("本机 · bash");
  expect(ws().tabs.find((t) => t.activePaneId === early)?.title).toBe("本机 · bash");
  expect(ws().panes[renamed].title).toBe("build box");
  stop();
});
