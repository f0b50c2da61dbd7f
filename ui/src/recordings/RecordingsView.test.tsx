import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";

import { i18n } from "../i18n";
import { withServices } from "../services/services.testSupport";
import { RecordingsView } from "./RecordingsView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// 2023-11-14 22:13:20 UTC: 14 or 15 November in the machine's time zone.
const MODIFIED = 1_700_000_000;

const replies: Record<string, unknown> = {
  fs_home: "/home/me",
  fs_walk: [{ name: "a.cast", path: "/home/me/rec/a.cast", kind: "file", size: 10, modified: MODIFIED }],
};

async function listedTime(language: string): Promise<string> {
  await i18n.changeLanguage(language);
  const host = document.body.appendChild(document.createElement("div"));
  const root = createRoot(host);
  act(() => root.render(withServices(<RecordingsView />, async <T,>(name: string) => (replies[name] ?? null) as T)));
  await act(async () => {
    for (let i = 0; i < 10 && !host.querySelector(".recording-open small"); i++) await new Promise((r) => setTimeout(r, 0));
  });
  const text = host.querySelector(".recording-open small")?.textContent ?? "";
  act(() => root.unmount());
  host.remove();
  return text;
}

describe("the recordings list", () => {
  afterEach(() => void i18n.changeLanguage("zh-CN"));

  it("writes each recording's date the way the interface language does", async () => {
    expect(await listedTime("en-US")).toMatch(/ · 11\/1[45]\/2023, /);
    expect(await listedTime("zh-CN")).toMatch(/ · 2023\/11\/1[45] /);
  });
});
