import { openFilePreview } from "./openPreview";

// Under WebDriver only: end-to-end tests open previews the way the file transfer view does.
export function installPreviewTestHook(): void {
  if (!navigator.webdriver) return;
  const w = window as unknown as { __ombrelTest?: Record<string, unknown> };
  w.__ombrelTest = { ...(w.__ombrelTest ?? {}), openFilePreview };
}
