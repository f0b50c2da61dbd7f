import { ModalHost } from "./components/ModalHost";
import { SplashReleaser } from "./components/SplashReleaser";
import { ToastHost } from "./components/ToastHost";
import { TerminalWorkspace } from "./components/MainView";
import { TitleBar } from "./TitleBar";

export function App() {
  return (
    <div className="app">
      <TitleBar />
      <main className="main-view">
        <TerminalWorkspace />
      </main>
      <ToastHost />
      <ModalHost />
      <SplashReleaser />
    </div>
  );
}
