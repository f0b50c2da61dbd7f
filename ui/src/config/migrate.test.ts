import { describe, expect, it } from "vitest";

import { DEFAULT_FONT_FAMILY, LEGACY_RECORDING_TEMPLATE } from "./defaults";
import { applyDocument } from "./migrate";

const CAST = "~/.ombrel/logs/{date}/{host}-{time}-{id}.cast";

describe("applyDocument", () => {
  it("gives the built-in local profile and nothing else for an empty document", () => {
    for (const doc of [{}, null, "text", []]) {
      const applied = applyDocument(doc);
      expect(applied.hosts).toEqual([]);
      expect(applied.localProfiles.map((p) => p.id)).toEqual(["local"]);
      expect(applied.layouts).toEqual([]);
      expect(applied.snapshot).toBeNull();
      expect(applied.settingsApplied).toBe(false);
    }
  });

  it.each([
    // version, stored value, loaded value
    [9, undefined, true],
    [9, false, true],
    [9, true, true],
    [10, undefined, false],
    [10, false, false],
    [11, undefined, false],
    [11, false, false],
  ])("version %i with restoreWorkspaceOnStartup %s loads %s", (version, stored, expected) => {
    const settings: Record<string, unknown> = { globalProxyProfileId: null };
    if (stored !== undefined) settings.restoreWorkspaceOnStartup = stored;
    expect(applyDocument({ version, settings }).settings.restoreWorkspaceOnStartup).toBe(expected);
  });

  it.each([
    // version, stored recording, loaded format and template
    [10, { format: "plain", pathTemplate: LEGACY_RECORDING_TEMPLATE }, "cast", CAST],
    [11, { format: "plain", pathTemplate: LEGACY_RECORDING_TEMPLATE }, "plain", LEGACY_RECORDING_TEMPLATE],
    [10, { pathTemplate: "" }, "cast", CAST],
    [10, {}, "cast", CAST],
    [10, { format: "plain", pathTemplate: "~/rec/{id}.txt" }, "plain", "~/rec/{id}.txt"],
    [9, { format: "bogus", pathTemplate: "  ~/x/{id}.log  " }, "cast", "~/x/{id}.log"],
    [11, "not an object", "cast", CAST],
  ])("version %i recording %j loads as %s %s", (version, recording, format, template) => {
    const r = applyDocument({ version, settings: { globalProxyProfileId: null, recording } }).settings.recording!;
    expect(r.format).toBe(format);
    expect(r.pathTemplate).toBe(template);
    expect(r.defaultEnabled).toBe(false);
  });

  it("turns a manual proxy into the selected profile and moves its password to the vault", () => {
    const applied = applyDocument(
      {
        version: 9,
        settings: {
          globalProxyMode: "manual",
          manualProxy: { kind: "socks5", host: " proxy.lan ", port: 1080, username: "u", password: "pw" },
          hostProxyRules: { h1: { mode: "off" } },
        },
      },
      1700000000000,
    );
    const s = applied.settings;
    expect(s.globalProxyMode).toBe("profile");
    expect(s.proxyProfiles).toHaveLength(1);
    const profile = s.proxyProfiles![0];
    expect(profile).toMatchObject({ id: "mig-1700000000000", name: "SOCKS5 proxy.lan:1080", host: "proxy.lan", port: 1080, username: "u" });
    expect(s.globalProxyProfileId).toBe(profile.id);
    expect(s.hostProxyRules).toEqual({});
    expect(s.lastSystemProxyFingerprint).toBe("off");
    expect(profile.passwordId).toMatch(/^password-[0-9a-z]+$/);
    expect(applied.secrets).toEqual([{ id: profile.passwordId, secret: "pw" }]);
    expect(JSON.stringify(s)).not.toContain('"pw"');
  });

  it("moves a password left in a current profile to the vault as well", () => {
    const applied = applyDocument({
      version: 11,
      settings: { globalProxyProfileId: "p", proxyProfiles: [{ id: "p", name: "P", kind: "http", host: "h", port: 8080, password: "s3" }] },
    });
    const profile = applied.settings.proxyProfiles![0];
    expect(profile).not.toHaveProperty("password");
    expect(applied.secrets).toEqual([{ id: profile.passwordId, secret: "s3" }]);
  });

  it.each([
    ["system", "system"],
    ["manual", "profile"], // even without a usable manual proxy; nothing is selected then
    ["pac", "off"],
  ])("old proxy mode %s becomes %s", (mode, expected) => {
    expect(applyDocument({ settings: { globalProxyMode: mode } }).settings.globalProxyMode).toBe(expected);
  });

  it("makes tunnel rules from hosts' port forwards and drops them from the hosts", () => {
    const applied = applyDocument({
      version: 10,
      settings: { globalProxyProfileId: null, pluginSettings: { "ombrel-tunnels": { keep: 1 } } },
      hosts: {
        hosts: [
          {
            id: "h1",
            name: "web",
            host: "10.0.0.1",
            portForwards: [
              { id: "f1", kind: "local", bindHost: "127.0.0.1", bindPort: 8080, targetHost: "localhost", targetPort: 80 },
              {},
            ],
          },
          { id: "h2", name: "", host: "db", portForwards: [{ kind: "dynamic", bindHost: "127.0.0.1", bindPort: 1080 }] },
        ],
      },
    });
    expect(applied.hosts.every((h) => !("portForwards" in h))).toBe(true);
    const entry = applied.settings.pluginSettings!["ombrel-tunnels"] as { keep: number; tunnels: Array<Record<string, unknown>> };
    expect(entry.keep).toBe(1);
    expect(entry.tunnels.map((t) => [t.name, t.hostId, t.id])).toEqual([
      ["web:8080", "h1", "f1"],
      ["db:1080", "h2", expect.stringMatching(/^mig-/)],
    ]);
  });

  it("prefers a legacy top-level tunnel list", () => {
    const rules = [{ id: "t", name: "T", hostId: "h", kind: "local" }];
    const applied = applyDocument({ settings: {}, tunnels: rules, hosts: { hosts: [{ id: "h", portForwards: [{ bindPort: 1 }] }] } });
    expect((applied.settings.pluginSettings!["ombrel-tunnels"] as { tunnels: unknown }).tunnels).toEqual(rules);
  });

  it.each([
    ['"Sarasa Term SC", Menlo', "", "Menlo", "Sarasa Term SC"],
    ["sarasa term sc", "Custom CJK", DEFAULT_FONT_FAMILY, "Custom CJK"],
    ['Menlo, "Foo, Bar", monospace', "", 'Menlo, "Foo, Bar", monospace', ""],
  ])("font family %s with CJK %j loads as %s / %s", (fontFamily, cjkFontFamily, family, cjk) => {
    const s = applyDocument({ settings: { globalProxyProfileId: null, fontFamily, cjkFontFamily } }).settings;
    expect(s.fontFamily).toBe(family);
    expect(s.cjkFontFamily).toBe(cjk);
  });

  it("converts legacy plugin trust, sidebar ids, docker and snippets", () => {
    const s = applyDocument({
      settings: {
        globalProxyProfileId: null,
        trustedPlugins: ["a", "b", "", 7],
        trustedSidecars: ["b"],
        disabledOfficialPlugins: [],
        syncEnabled: true,
        sidebar: { order: ["files", "tunnels", "bogus", "files", "x.view"], pinned: { tunnels: true, files: false }, visible: { batch: true } },
        docker: { host: "unix:///var/run/docker.sock" },
        snippets: [{ id: "s1" }],
        pluginSettings: { "ombrel-snippets": { other: true } },
        disabledPlugins: "nope",
      },
    }).settings;
    expect(s.trustedCapabilities).toEqual({ a: [], b: ["sidecar"] });
    for (const gone of ["trustedPlugins", "trustedSidecars", "disabledOfficialPlugins", "syncEnabled", "docker", "snippets"]) {
      expect(s).not.toHaveProperty(gone);
    }
    expect(s.sidebar).toEqual({
      order: ["files", "ombrel-tunnels.tunnels", "x.view", "connections", "recordings", "process-services"],
      pinned: { "ombrel-tunnels.tunnels": true },
    });
    expect(s.pluginSettings).toEqual({
      "ombrel-docker": { docker: { host: "unix:///var/run/docker.sock" } },
      "ombrel-snippets": { other: true, snippets: [{ id: "s1" }] },
    });
    expect(s.disabledPlugins).toEqual([]);
  });

  it("keeps existing trusted capabilities, dropping non-text entries", () => {
    const s = applyDocument({
      settings: { globalProxyProfileId: null, trustedCapabilities: { a: ["process", 3], b: "x" }, trustedPlugins: ["a", "c"] },
    }).settings;
    expect(s.trustedCapabilities).toEqual({ a: ["process"], b: [], c: [] });
  });

  it("fixes booleans, modes and free-type copy-on-select", () => {
    const s = applyDocument({
      settings: {
        globalProxyProfileId: null,
        freeTypeMode: true,
        copyOnSelect: true,
        confirmBeforePaste: "yes",
        workspaceEnvironmentMode: "all",
        workspaceEnvironmentNames: 5,
        backgroundMode: "video",
        backgroundImage: "data:image/jpeg;base64,xx",
        fontSize: 99, // not corrected on load
      },
    }).settings;
    expect(s.copyOnSelect).toBe(false);
    expect(s.confirmBeforePaste).toBe(true);
    expect(s.workspaceEnvironmentMode).toBe("whitelist");
    expect(s.workspaceEnvironmentNames).toBe("PATH LANG LC_ALL LC_CTYPE TZ EDITOR VISUAL");
    expect(s.backgroundMode).toBe("image");
    expect(s.fontSize).toBe(99);
  });

  it("checks the themes of a stored document: a selected scheme that is not kept falls back", () => {
    const settings = (terminalTheme: string) =>
      applyDocument({
        settings: {
          globalProxyProfileId: null,
          theme: 3,
          terminalTheme,
          customTerminalThemes: [{ id: "custom-a1", name: "A", dark: true, theme: { background: "#000000", foreground: "white" } }, { id: "b" }],
        },
      }).settings;
    expect(settings("custom-a1")).toMatchObject({
      theme: "dark",
      terminalTheme: "custom-a1",
      customTerminalThemes: [{ id: "custom-a1", name: "A", dark: true, theme: { background: "#000000" } }],
    });
    expect(settings("custom-b").terminalTheme).toBe("github-dark");
  });

  it("keeps valid layouts and local profiles and renames legacy snapshot keys", () => {
    const applied = applyDocument({
      hosts: { hosts: [], localProfiles: [{ id: 3 }, { name: "no id" }], localProfile: { shell: "/bin/bash", name: "Old" } },
      layouts: {
        layouts: [
          { id: "l1", name: "L", root: { type: "leaf", source: { kind: "local" } }, hostIds: [] },
          { id: "l2", name: "bad root", root: "x", hostIds: [] },
          { id: "l3", name: "no hosts", root: {} },
        ],
        snapshot: { workspaces: [{ name: "w" }], activeWorkspaceIndex: 1, tabs: [{ workspaceIndex: 1, title: "t" }] },
      },
    });
    expect(applied.localProfiles).toEqual([
      { id: "local", name: "Old", shell: "/bin/bash", loginShell: true, env: [], startupScript: "", cwd: "" },
    ]);
    expect(applied.layouts.map((l) => l.id)).toEqual(["l1"]);
    expect(applied.snapshot).toEqual({ spaces: [{ name: "w" }], activeSpaceIndex: 1, tabs: [{ spaceIndex: 1, title: "t" }] });
  });
});
