import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";

import { App } from "./App";
import { convertFileSrc, core } from "./bridge";
import { FetchedFonts, registerFontFaces } from "./fonts/fetchedFonts";
import { i18n } from "./i18n";
import { createServices } from "./services/services";
import { ServicesProvider } from "./services/ServicesContext";
import { boot } from "./startup/boot";
import { installGlobalHandlers } from "./startup/globalHandlers";
import { startShell } from "./startup/shell";
import "./appearance/themes.css";
import "./styles.css";
import { markStartup } from "./lib/startupMarks";
import { installTestHook } from "./terminal/testHook";
import { installUpdateTestHook } from "./update/testHook";
import { installPreviewTestHook } from "./preview/testHook";

markStartup("main-module");
installTestHook();
installUpdateTestHook();
installPreviewTestHook();

// Three things start at once: the fetched fonts, the global handlers and the config load.
const fonts = new FetchedFonts({
  invoke: core.invoke,
  convertFileSrc,
  register: registerFontFaces,
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
});
const services = createServices(core, { fetchedUrl: (file) => fonts.urls.get(file) });
window.addEventListener("online", () => fonts.online());
fonts.onFont((file) => services.faces.refreshFor(file));
const fontsRegistered = fonts.start();
installGlobalHandlers();

void boot({
  services,
  fontsRegistered,
  render: () => {
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <I18nextProvider i18n={i18n}>
          <ServicesProvider services={services}>
            <App />
          </ServicesProvider>
        </I18nextProvider>
      </StrictMode>,
    );
    startShell(services);
  },
});
