import { describe, expect, it } from "vitest";

import { environmentNameList, environmentParams, filterEnvironment, isSensitiveName } from "./environment";

describe("environment filter", () => {
  it.each([
    "API_TOKEN", "api_token", "MY_SECRET_X", "DB_PASSWORD", "PASSWD", "AWS_CREDENTIALS", "PRIVATE_DIR", "OAUTH_X",
    "COOKIE_JAR", "SESSION_ID", "GPG_KEY", "SSH_AUTH_SOCK", "OMBREL_X", "LD_PRELOAD", "DYLD_LIBRARY_PATH", "BASH_ENV",
    "ZSH_THEME", "FISH_X", "PROMPT_COMMAND", "PS1", "ENV", "ZDOTDIR", "HOME", "USER", "LOGNAME", "SHELL", "term",
    "COLORTERM", "PWD", "OLDPWD", "SHLVL", "_", "DB_PASS", "PGPASS", "SLACK_WEBHOOK_URL", "SENTRY_DSN",
  ])("%s is never captured, whatever the mode", (name) => {
    expect(isSensitiveName(name)).toBe(true);
    expect(filterEnvironment({ [name]: "v" }, "whitelist", [name])).toEqual({});
    expect(filterEnvironment({ [name]: "v" }, "blacklist", [])).toEqual({});
  });

  it("passes listed names in whitelist mode and unlisted ones in blacklist mode", () => {
    const env = { PATH: "/bin", LANG: "C", EDITOR: "vi", "BAD-NAME": "x", TZ: "UTC" };
    expect(filterEnvironment(env, "whitelist", ["PATH", "TZ"])).toEqual({ PATH: "/bin", TZ: "UTC" });
    expect(filterEnvironment(env, "blacklist", ["PATH", "TZ"])).toEqual({ LANG: "C", EDITOR: "vi" });
  });

  it("drops bad values and stops at 32 KiB in total", () => {
    expect(filterEnvironment({ A: "x\0y", B: "é".repeat(4097), C: 3, D: "ok" }, "blacklist", [])).toEqual({ D: "ok" });
    const many: Record<string, string> = {};
    for (let i = 0; i < 10; i++) many[`V${i}`] = "x".repeat(8000);
    expect(Object.keys(filterEnvironment(many, "blacklist", []))).toEqual(["V0", "V1", "V2", "V3"]);
  });

  it("reads the name list once each, valid names only, at most 32", () => {
    expect(environmentNameList("PATH, LANG  PATH 1BAD ok_1,,TZ")).toEqual(["PATH", "LANG", "ok_1", "TZ"]);
    expect(environmentNameList(Array.from({ length: 40 }, (_, i) => `N${i}`).join(" "))).toHaveLength(32);
  });

  it("sends nothing to restore while restoring is off or for serial panes", () => {
    const settings = { restoreEnvironment: false, workspaceEnvironmentMode: "blacklist" as const, workspaceEnvironmentNames: "PATH" };
    const empty = { environmentMode: "blacklist", environmentNames: [], environmentRestore: {} };
    expect(environmentParams(settings, "local", { FOO: "1" })).toEqual(empty);
    expect(environmentParams({ ...settings, restoreEnvironment: true }, "serial", { FOO: "1" })).toEqual(empty);
    expect(environmentParams({ ...settings, restoreEnvironment: true }, "ssh", { FOO: "1", PATH: "/x", API_TOKEN: "t" })).toEqual({
      environmentMode: "blacklist",
      environmentNames: ["PATH"],
      environmentRestore: { FOO: "1" },
    });
  });
});
