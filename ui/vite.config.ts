import { defineConfig } from "vite";

// The build is embedded into the executable and served from the application's own scheme,
// so every asset is addressed from the root and nothing is fetched from elsewhere.
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
});
