import type { LocalProfile } from "./defaults";

// The built-in profile's stored shell. Here it stands for the user's login shell, as does a
// profile without a shell; once the core has named the login shell, that one starts.
export const BUILT_IN_SHELL = "/bin/zsh";

export function profileShell(profile: Pick<LocalProfile, "id" | "shell"> | undefined, loginShell: string | null): string {
  const shell = profile?.shell?.trim() ?? "";
  const builtIn = !shell || (profile?.id === "local" && shell === BUILT_IN_SHELL);
  if (!builtIn) return shell;
  return loginShell || shell || BUILT_IN_SHELL;
}
