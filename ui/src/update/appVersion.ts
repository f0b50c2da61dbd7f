import { useEffect, useState } from "react";

import type { Core } from "../bridge";

// The running version, asked of the framework once and then remembered.
let asked: Promise<string | null> | null = null;

export function appVersion(core: Core): Promise<string | null> {
  asked ??= core.invoke<string>("plugin:app|version").then(
    (v) => (typeof v === "string" ? v : null),
    () => {
      asked = null;
      return null;
    },
  );
  return asked;
}

export function useAppVersion(core: Core): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    void appVersion(core).then((v) => current && setVersion(v));
    return () => {
      current = false;
    };
  }, [core]);
  return version;
}
