import { beforeEach, expect, it } from "vitest";

import { i18n } from "../i18n";
import { useHostStore } from "../stores/hostStore";
import { useLoginShellStore } from "../stores/loginShellStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { localTitle } from "./localTitles";
import { followAutomaticTitles } from "./automaticTitles";

beforeEach(() => {
  for (const store of [useHostStore, useWorkspaceStore, useLoginShellStore] as unknown as Array<{ setState(s: unknown, replace: true): void; getInitialState(): unknown }>) {
    store.setState(store.getInitialState(), true);
  }
});

it("retitles the local panes made before the login shell was known, and no other", () => {
  const stop = followAutomaticTitles();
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

it("renames the local panes and the spaces named in the old language, and no other", async () => {
  const stop = followAutomaticTitles();
  const ws = () => useWorkspaceStore.getState();
  const local = ws().openTab({ kind: "local" }, localTitle()).paneId;
  const renamed = ws().openTab({ kind: "local" }, "build box").paneId;
  ws().newSpace();
  ws().newSpace("生产");
  expect(ws().spaces.map((s) => s.name)).toEqual(["空间 1", "空间 2", "生产"]);
  try {
    await i18n.changeLanguage("en-US");
    expect(ws().panes[local].title).toBe("Local · zsh");
    expect(ws().panes[renamed].title).toBe("build box");
    expect(ws().spaces.map((s) => s.name)).toEqual(["Space 1", "Space 2", "生产"]);
  } finally {
    stop();
    await i18n.changeLanguage("zh-CN");
  }
  expect(ws().spaces.map((s) => s.name)).toEqual(["Space 1", "Space 2", "生产"]);
});
