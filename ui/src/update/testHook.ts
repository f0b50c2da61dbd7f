import { useUpdateSourceStore } from "./updateSource";

// Under WebDriver only: end-to-end tests point the release notes at their own server.
export function installUpdateTestHook(): void {
  if (!navigator.webdriver) return;
  const w = window as unknown as { __ombrelTest?: Record<string, unknown> };
  w.__ombrelTest = { ...(w.__ombrelTest ?? {}), setUpdateEndpoint: (url: string) => useUpdateSourceStore.getState().set(url) };
}
