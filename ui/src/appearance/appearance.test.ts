import { describe, expect, it } from "vitest";

import { defaultSettings } from "../config/defaults";
import { applyLook, rootLook } from "./appearance";

describe("the document's appearance", () => {
  const base = defaultSettings();

  it.each([
    ["theme", null],
    ["teal", "#39c5cf"],
    ["#abc", "#abc"],
    ["#12ab9f", "#12ab9f"],
  ])("accent %s sets the accent variable to %s", (accentColor, expected) => {
    expect(rootLook({ ...base, accentColor }).properties["--accent"]).toBe(expected);
  });

  it("puts every other setting on the root, and takes off what is switched back", () => {
    const root = document.createElement("html");
    const changed = { ...base, theme: "sepia", uiFontSize: 18, backgroundMode: "live" as const, liveBlurIntensity: 45, transparentBackground: true, material: "frosted" as const, accentColor: "red" };
    applyLook(root, rootLook(changed));
    const seen = () => ({
      theme: root.dataset.theme,
      material: root.dataset.material,
      background: root.dataset.background,
      transparent: root.hasAttribute("data-transparent-terminal"),
      fontSize: root.style.fontSize,
      tint: root.style.getPropertyValue("--live-tint"),
      accent: root.style.getPropertyValue("--accent"),
    });
    expect(seen()).toEqual({ theme: "sepia", material: "frosted", background: "live", transparent: true, fontSize: "18px", tint: "45%", accent: "#f85149" });
    applyLook(root, rootLook(base));
    expect(seen()).toEqual({ theme: "dark", material: undefined, background: undefined, transparent: false, fontSize: "14px", tint: "", accent: "" });
  });
});
