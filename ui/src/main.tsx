import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";

import { App } from "./App";
import { convertFileSrc, listen } from "./bridge";
import { FetchedFonts, registerFontFaces } from "./fonts/fetchedFonts";
import { refreshAliasFor, setFaceContext } from "./fonts/terminalFaces";
import { i18n } from "./i18n";
import { invoke } from "./lib/ipc";
import { boot } from "./startup/boot";
import { installGlobalHandlers } from "./startup/globalHandlers";
import { startShell } from "./startup/shell";
import "./styles.css";
import { installTestHook } from "./terminal/testHook";

installTestHook();

// Three things start at once: the fetched fonts, the global handlers and the config load.
const fonts = new FetchedFonts({
  invoke,
  convertFileSrc,
  register: registerFontFaces,
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
});
window.addEventListener("online", () => fonts.online());
setFaceContext({ invoke, fetchedUrl: (file) => fonts.urls.get(file) });
fonts.onFont(refreshAliasFor);
const fontsRegistered = fonts.start();
installGlobalHandlers();

void boot({
  invoke,
  listen,
  fontsRegistered,
  render: () => {
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <I18nextProvider i18n={i18n}>
          <App />
        </I18nextProvider>
      </StrictMode>,
    );
    startShell(invoke);
  },
});
