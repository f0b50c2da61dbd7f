/// <reference types="vitest/config" />
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";
import { brotliDecompressSync } from "node:zlib";

import { defineConfig, type Plugin } from "vite";

import { buildCatalog } from "./src/emoji/catalogBuild.ts";
import { unicodeRange, woff2CodePoints } from "./src/fonts/fontCoverage.ts";
import { groupLicences } from "./src/settings/about/licenceList.ts";

const require = createRequire(import.meta.url);
const packageFile = (spec: string) => readFileSync(require.resolve(spec));

const SYMBOLS_FONT = "@azurity/pure-nerd-font/PureNerdFont.woff2";

// Files the page addresses by fixed paths (fonts through the style sheet and the splash
// worker, the emoji catalog, the licence texts), taken from their npm packages at build time.
const FIXED_ASSETS: Array<[string, string]> = [
  ["fonts/InterVariable.woff2", "inter-ui/variable/InterVariable.woff2"],
  ["fonts/JetBrainsMono-latin.woff2", "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2"],
  ["fonts/JetBrainsMono-latin-ext.woff2", "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-ext-wght-normal.woff2"],
  ["fonts/JetBrainsMono-cyrillic.woff2", "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-cyrillic-wght-normal.woff2"],
  ["fonts/JetBrainsMono-greek.woff2", "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-greek-wght-normal.woff2"],
  ["fonts/SymbolsNerdFont-Regular.woff2", SYMBOLS_FONT],
  ["fonts/TwemojiMozilla.woff2", "twemoji-colr-font/twemoji.woff2"],
  ["fonts/OFL-ui.txt", "inter-ui/LICENSE.txt"],
  ["fonts/LICENSE-jetbrains-mono.txt", "@fontsource-variable/jetbrains-mono/LICENSE"],
  ["emoji/LICENSE-TWEMOJI.md", "twemoji-colr-font/LICENSE"],
  ["emoji/LICENSE-EMOJIBASE.txt", "emojibase-data/LICENSE"],
];

// The About page's component list: the shipped npm packages and their licence files, and
// Debian's common licence texts for the rest.
function licenceGroups() {
  const root = import.meta.dirname;
  const fileIn = (folder: string) => (existsSync(folder) ? readdirSync(folder).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f)) : undefined);
  return groupLicences(JSON.parse(readFileSync(join(root, "package-lock.json"), "utf8")), {
    ofPackage: (path) => {
      const file = fileIn(join(root, path));
      return file ? readFileSync(join(root, path, file), "utf8") : null;
    },
    ofLicence: (licence) => {
      const file = join("/usr/share/common-licenses", licence);
      return existsSync(file) ? readFileSync(file, "utf8") : null;
    },
    ofDebianPackage: (name) => {
      const file = join("/usr/share/doc", name, "copyright");
      return existsSync(file) ? readFileSync(file, "utf8") : null;
    },
  });
}

// The page's font rules; the symbols font's face names the characters it maps, so a terminal
// loads it only for those and never for a character it would not draw anyway.
function uiFontsCss(): string {
  const template = readFileSync(join(import.meta.dirname, "src/fonts/ui-fonts.css"), "utf8");
  if (!template.includes("MAPPED-CODE-POINTS")) throw new Error("ui-fonts.css: the symbols font's range marker is missing");
  const mapped = woff2CodePoints(packageFile(SYMBOLS_FONT), (data) => brotliDecompressSync(data));
  return template.replace("MAPPED-CODE-POINTS", unicodeRange(mapped));
}

function fixedAssets(): Plugin {
  return {
    name: "ombrel-fixed-assets",
    apply: "build",
    generateBundle() {
      for (const [fileName, spec] of FIXED_ASSETS) {
        this.emitFile({ type: "asset", fileName, source: packageFile(spec) });
      }
      const data = JSON.parse(packageFile("emojibase-data/en/data.json").toString());
      const meta = JSON.parse(packageFile("emojibase-data/meta/groups.json").toString());
      this.emitFile({ type: "asset", fileName: "fonts/ui-fonts.css", source: uiFontsCss() });
      this.emitFile({ type: "asset", fileName: "emoji/twemoji.json", source: JSON.stringify(buildCatalog(data, meta)) });
      this.emitFile({ type: "asset", fileName: "licences.json", source: JSON.stringify(licenceGroups()) });
    },
  };
}

// The build is embedded into the executable and served from the application's own scheme,
// so every asset is addressed from the root and nothing is fetched from elsewhere.
export default defineConfig({
  base: "/",
  plugins: [fixedAssets()],
  // The update server's manifest address, the build setting the core's updater reads too.
  define: {
    __OMBREL_UPDATE_ENDPOINT__: JSON.stringify(process.env.OMBREL_UPDATE_ENDPOINT ?? ""),
    // The plugin market's catalog address, a build setting like the update endpoint.
    __OMBREL_PLUGIN_CATALOG__: JSON.stringify(process.env.OMBREL_PLUGIN_CATALOG ?? ""),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    sourcemap: false,
    chunkSizeWarningLimit: 1500,
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // One worker a core this process may run on: the default leaves one core out, which on
    // a two-core machine runs every file's jsdom set-up one after another.
    maxWorkers: availableParallelism(),
  },
});
