// The services made once in main.tsx and handed down to the views (ServicesProvider) and the
// controllers (constructor arguments). Nothing here is set into a module.
import type { Core } from "../bridge";
import { createFileViewSession, type FileViewSession } from "../files/fileViewSession";
import { TerminalFaces } from "../fonts/terminalFaces";
import { useLoginShellStore } from "../stores/loginShellStore";
import { BackNavigator } from "../workspace/backNavigation";
import { followAutomaticTitles } from "../workspace/automaticTitles";
import { MirrorQueue } from "../workspace/mirror";
import { PaneBackends } from "../workspace/paneBackends";
import { storedEnvironment } from "../workspace/storedEnvironment";
import { WorkspaceOps } from "../workspace/tabs";
import { PaneRecorder } from "../workspace/paneRecorder";
import { createPluginHost, type PluginServices } from "../plugins/createPluginHost";

export interface Services {
  core: Core;
  // Asks the core once for the user's login shell and keeps it in its store.
  loginShell(): Promise<string | null>;
  backends: PaneBackends;
  mirror: MirrorQueue;
  navigation: BackNavigator;
  workspace: WorkspaceOps;
  faces: TerminalFaces;
  recorder: PaneRecorder;
  files: FileViewSession;
  plugins: PluginServices;
}

export interface ServiceOptions {
  // Where a fetched font file is served, once it arrived.
  fetchedUrl?(file: string): string | undefined;
}

export function createServices(core: Core, options: ServiceOptions = {}): Services {
  let asked: Promise<string | null> | null = null;
  const loginShell = () =>
    (asked ??= core.call("list_shells").then(
      (shells) => {
        const path = (Array.isArray(shells) ? shells : []).find((s) => s?.login === true)?.path ?? null;
        useLoginShellStore.getState().set(path);
        return path;
      },
      () => null,
    ));
  followAutomaticTitles();
  const mirror = new MirrorQueue(core.invoke);
  const backends = new PaneBackends(core.invoke, { readEnvironment: storedEnvironment, loginShell, mirrorSettled: () => mirror.settled() });
  const navigation = new BackNavigator();
  const workspace = new WorkspaceOps({
    core,
    backends,
    mirrorSettled: () => mirror.settled(),
    closeThrough: (location, change) => navigation.close(location, change),
  });
  const faces = new TerminalFaces({ invoke: core.invoke, fetchedUrl: (file) => options.fetchedUrl?.(file) });
  const recorder = new PaneRecorder(core);
  const files = createFileViewSession(core);
  const plugins = createPluginHost(core);
  return { core, loginShell, backends, mirror, navigation, workspace, faces, recorder, files, plugins };
}
