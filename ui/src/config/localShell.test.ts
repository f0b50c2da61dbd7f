import { describe, expect, it } from "vitest";

import { profileShell } from "./localShell";

describe("the shell a local profile starts", () => {
  it.each<[string, { id: string; shell: string } | undefined, string | null, string]>([
    ["the built-in profile starts the login shell", { id: "local", shell: "/bin/zsh" }, "/usr/bin/fish", "/usr/bin/fish"],
    ["a profile without a shell as well", { id: "p2", shell: "  " }, "/bin/bash", "/bin/bash"],
    ["no profile at all as well", undefined, "/bin/bash", "/bin/bash"],
    ["until the login shell is known, the stored one", { id: "local", shell: "/bin/zsh" }, null, "/bin/zsh"],
    ["with nothing known, the built-in default", { id: "p2", shell: "" }, null, "/bin/zsh"],
    ["a chosen shell stays", { id: "local", shell: " /bin/sh " }, "/bin/bash", "/bin/sh"],
    ["zsh chosen for another profile stays", { id: "p2", shell: "/bin/zsh" }, "/bin/bash", "/bin/zsh"],
  ])("%s", (_, profile, login, expected) => {
    expect(profileShell(profile, login)).toBe(expected);
  });
});
