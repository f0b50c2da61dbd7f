import { describe, expect, it } from "vitest";

import { changelogUrl, clampCheckHours, progressLine, silentChecksEnabled, versionToAnnounce, type UpdateInfo } from "./updateModel";

const info = (version: string): UpdateInfo => ({ version, currentVersion: "0.8.1", pubDate: null, notes: null });
const update = (autoCheck: boolean, backgroundCheck: boolean) => ({
  autoCheck,
  backgroundCheck,
  backgroundCheckHours: 6,
  includePrerelease: false,
  lastCheckAt: null,
  lastSeenVersion: null,
  changelogDismissed: [],
});

describe("update decisions", () => {
  it("runs silent checks when either switch is on and announces only versions not skipped", () => {
    expect([update(false, false), update(true, false), update(false, true)].map(silentChecksEnabled)).toEqual([false, true, true]);
    expect(versionToAnnounce(null, null)).toBeNull();
    expect(versionToAnnounce(info("0.9.0"), "0.9.0")).toBeNull();
    expect(versionToAnnounce(info("0.9.0"), "0.8.9")).toBe("0.9.0");
  });

  it("shows a percentage only with a known total above zero", () => {
    expect(progressLine({ bytesCompleted: 512, bytesTotal: 2048 })).toEqual({ key: "update.dialog.progress", values: { pct: 25, done: 512, total: 2048 }, percent: 25 });
    expect(progressLine({ bytesCompleted: 512, bytesTotal: null })).toEqual({ key: "update.dialog.progressUnknown", values: { done: 512 }, percent: null });
    expect(progressLine({ bytesCompleted: 0, bytesTotal: 0 }).percent).toBeNull();
  });

  it("keeps the interval within 1 to 168 hours and finds the release notes beside the manifest", () => {
    expect([0, 1.4, 12, 500].map(clampCheckHours)).toEqual([1, 1, 12, 168]);
    expect(changelogUrl("https://updates.example/updates/latest.json")).toBe("https://updates.example/updates/changelog.json");
    expect(changelogUrl("")).toBeNull();
  });
});
