import { useEffect, useState } from "react";

import { invoke } from "./bridge";
import { TitleBar } from "./TitleBar";

function describe(error: unknown): string {
  return typeof error === "string" ? error : JSON.stringify(error);
}

export function App() {
  const [version, setVersion] = useState("…");
  const [store, setStore] = useState("…");

  useEffect(() => {
    invoke<string>("plugin:app|version").then(setVersion, (e) => setVersion(describe(e)));
    invoke<string>("store_read").then(setStore, (e) => setStore(describe(e)));
  }, []);

  return (
    <div className="app">
      <TitleBar />
      <main className="content">
        <h1>Ombrel</h1>
        <p>
          Version <span data-testid="version">{version}</span>
        </p>
        <h2>config.json</h2>
        <pre data-testid="store">{store}</pre>
      </main>
    </div>
  );
}
