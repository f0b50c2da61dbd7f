import { AppBackground } from "./appearance/AppBackground";
import "./appearance/appearance.css";
import { ModalHost } from "./components/ModalHost";
import { SplashReleaser } from "./components/SplashReleaser";
import { SessionEditor } from "./editor/SessionEditor";
import { ToastHost } from "./components/ToastHost";
import { SshImportRequests } from "./connections/SshImportDialog";
import { MenuHost } from "./components/workspace/PopupMenu";
import { TitleBar } from "./TitleBar";
import { UpdateChecksRunner } from "./update/UpdateChecksRunner";
import { UpdateInstallDialog } from "./update/InstallDialog";
import { MainViews } from "./views/MainViews";
import { CommandPalette } from "./palette/CommandPalette";

export function App() {
  return (
    <div className="app">
      <AppBackground />
      <TitleBar />
      <main className="main-view">
        <MainViews />
      </main>
      <MenuHost />
      <SessionEditor />
      <ToastHost />
      <ModalHost />
      <SshImportRequests />
      <UpdateInstallDialog />
      <UpdateChecksRunner />
      <SplashReleaser />
      <CommandPalette />
    </div>
  );
}
