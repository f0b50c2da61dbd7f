import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import "../i18n";
import { SUGGESTED_EMOJI } from "./catalog";
import type { CatalogRecord } from "./catalogBuild";
import { EmojiPicker } from "./EmojiPicker";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const record = (emoji: string, group: string, annotation: string): CatalogRecord => ({
  emoji,
  hexcode: [...emoji].map((c) => c.codePointAt(0)!.toString(16).toUpperCase()).join("-"),
  group,
  annotation,
  tags: "",
});

// The catalog stores the fully-qualified forms; the suggested list is matched with U+FE0F
// ignored, so one of them is stored here without it.
const CATS = [record("😺", "smileys-emotion", "grinning cat"), record("🐈", "animals-nature", "cat"), record("🐈‍⬛", "animals-nature", "black cat")];
const PEOPLE = Array.from({ length: 400 }, (_, i) => record(String.fromCodePoint(0x1f466) + String.fromCodePoint(0x1f3fb + (i % 5)) + "x".repeat(i), "people-body", `person ${i}`));
const CATALOG: CatalogRecord[] = [
  ...CATS,
  ...SUGGESTED_EMOJI.map((e) => record(e === "🖥️" ? "🖥" : e, "objects", e === "🐱" ? "cat face" : `suggested ${e}`)),
  ...PEOPLE,
  record("🐶", "animals-nature", "dog face"),
  record("🇦🇩", "flags", "flag: Andorra"),
];

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const items = () => [...document.querySelectorAll<HTMLElement>(".emoji-picker [data-emoji]")].map((e) => e.dataset.emoji!);
const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
const click = async (selector: string) => {
  act(() => $(selector)!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  await settle();
};
const clickEmoji = async (emoji: string) => {
  const item = [...document.querySelectorAll<HTMLElement>(".emoji-picker [data-emoji]")].find((e) => e.dataset.emoji === emoji)!;
  act(() => item.click());
  await settle();
};
function type(selector: string, value: string) {
  const input = $<HTMLInputElement>(selector)!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function Harness({ onChange }: { onChange(emoji: string): void }) {
  const [value, setValue] = useState("");
  return (
    <EmojiPicker
      value={value}
      defaultEmoji="🌐"
      onChange={(emoji) => {
        setValue(emoji);
        onChange(emoji);
      }}
    />
  );
}

describe("the emoji picker", () => {
  let root: Root;
  const fetchMock = vi.fn();
  const changes: string[] = [];

  beforeEach(() => {
    vi.stubGlobal("fetch", fetchMock);
    changes.length = 0;
    root = createRoot(document.body.appendChild(document.createElement("div")));
    act(() => root.render(<Harness onChange={(e) => changes.push(e)} />));
  });
  afterEach(() => {
    act(() => root.unmount());
    document.body.innerHTML = "";
    vi.unstubAllGlobals();
  });

  // Runs first: the catalog module keeps a successful load for the rest of the file.
  it("shows a failed catalog load with its status and tries again on the next opening", async () => {
    fetchMock.mockResolvedValueOnce({ ok: false, status: 404 });
    await click(".emoji-picker-button");
    expect($(".emoji-picker .emoji-error")?.textContent).toBe("Emoji catalog: 404");
    expect(items()).toEqual([]);
    await click(".emoji-picker-button");
    expect($(".emoji-picker")).toBeNull();

    fetchMock.mockResolvedValueOnce({ ok: true, status: 200, json: async () => CATALOG });
    await click(".emoji-picker-button");
    expect(fetchMock.mock.calls.map((c) => c[0])).toEqual(["/emoji/twemoji.json", "/emoji/twemoji.json"]);
    expect($(".emoji-error")).toBeNull();
    expect(items()).toHaveLength(40);
  });

  it("opens on the 40 suggested emoji, beginning with the local and SSH defaults", async () => {
    await click(".emoji-picker-button");
    expect($(".emoji-tab[aria-selected='true']")?.textContent).toBe("推荐");
    const shown = items();
    expect(shown).toHaveLength(40);
    expect(shown.slice(0, 2)).toEqual(["💻", "🌐"]);
    // Matched with U+FE0F ignored: the record's own form is what gets chosen.
    expect(shown[2]).toBe("🖥");
  });

  it("searches with the keyword map and sets the field to the chosen emoji", async () => {
    await click(".emoji-picker-button");
    type(".emoji-search", "猫");
    await settle();
    expect(items()).toEqual(["😺", "🐈", "🐈‍⬛", "🐱"]);
    await clickEmoji("🐱");
    expect(changes).toEqual(["🐱"]);
    expect($(".emoji-picker")).toBeNull();
    expect($(".emoji-picker-button")?.dataset.value).toBe("🐱");
    expect($(".emoji-picker-button [aria-label]")?.getAttribute("aria-label")).toBe("🐱");

    await click(".emoji-picker-button");
    type(".emoji-search", "no such thing");
    await settle();
    expect(items()).toEqual([]);
    await click("[data-action='clear-emoji']");
    expect(changes).toEqual(["🐱", ""]);
    expect($(".emoji-picker-button [aria-label]")?.getAttribute("aria-label")).toBe("🌐");
  });

  it("renders only the rows of a large group that are on screen", async () => {
    await click(".emoji-picker-button");
    await click(".emoji-tab[data-tab='people-body']");
    const shown = items();
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.length).toBeLessThan(PEOPLE.length / 2);
    expect(shown[0]).toBe(PEOPLE[0].emoji);
  });

  it("closes on Escape without changing the field", async () => {
    await click(".emoji-picker-button");
    act(() => $(".emoji-search")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await settle();
    expect($(".emoji-picker")).toBeNull();
    expect(changes).toEqual([]);
  });
});
