import type { IBufferRange, ILink } from "@xterm/xterm";

import { openTerminalPath } from "../../preview/openPath";
import { PathLinkChecker, type ListFolder } from "../../preview/pathLinks";
import { getSettings } from "../../stores/settingsStore";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { findPathCandidates } from "../links";
import { resolvePath } from "../workingFolder";
import { featureOf, type Feature, type FeatureHost } from "./context";

// One checker for every pane: its cache is keyed by pane and bounded as a whole.
const checker = new PathLinkChecker();

// File paths in the output of local and SSH panes become links when they exist; opening one
// is the preview module's business.
export function installPathLinks(host: FeatureHost): Feature {
  const { term, core, paneId, kind, tracker } = host;
  if (kind !== "local" && kind !== "ssh") return { dispose() {} };
  const pane = () => useWorkspaceStore.getState().panes[paneId];
  let home: Promise<string | null> | null = null;
  const homeFolder = () => (home ??= core.invoke<string>("fs_home").catch(() => null));

  // The path as the listing is asked for: "~/" is the home folder locally and the login
  // folder (a relative path) over SFTP; null when it cannot be resolved.
  const lookupPath = async (resolved: string): Promise<string | null> => {
    if (!resolved.startsWith("~/")) return resolved;
    if (kind === "ssh") return resolved.slice(2);
    const folder = await homeFolder();
    return folder ? folder.replace(/\/+$/, "") + resolved.slice(1) : null;
  };
  const list: ListFolder = (folder) => {
    if (kind === "local") return core.invoke("fs_list", { path: folder });
    const sessionId = pane()?.sshSessionId;
    if (!sessionId) return Promise.reject(new Error("no session"));
    return core.invoke("sftp_list", { sessionId, path: folder });
  };

  const registration = term.registerLinkProvider({
    provideLinks(y, callback) {
      const line = term.buffer.active.getLine(y - 1)?.translateToString(true) ?? "";
      const candidates = findPathCandidates(line);
      if (candidates.length === 0) return callback(undefined);
      void Promise.all(
        candidates.map(async (candidate): Promise<ILink | null> => {
          const resolved = resolvePath(candidate.text, tracker.cwd);
          if (!resolved) return null;
          const lookup = await lookupPath(resolved);
          if (!lookup || !(await checker.exists(paneId, lookup, list))) return null;
          const range: IBufferRange = { start: { x: candidate.start + 1, y }, end: { x: candidate.end, y } };
          return {
            range,
            text: candidate.text,
            activate(event: MouseEvent) {
              if (getSettings().linksRequireModifier && !(event.ctrlKey || event.metaKey)) return;
              const p = pane();
              void openTerminalPath(core, { kind, hostId: p?.hostId, hostName: p?.hostName }, resolved);
            },
          };
        }),
      ).then((links) => {
        const found = links.filter((l): l is ILink => l !== null);
        callback(found.length ? found : undefined);
      });
    },
  });
  return featureOf({
    dispose() {
      registration.dispose();
      checker.forgetPane(paneId);
    },
  });
}
