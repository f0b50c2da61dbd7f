// The design system's part of the plugin contract: plugin style sheets read these root
// variables and plugin themes set them. A build that lost one leaves plugin views unstyled
// without any error, so the host looks for them once, when the first plugin loads.

export const STYLE_CONTRACT = ["--bg", "--fg", "--fg-dim", "--accent"] as const;

export function missingContractStyles(doc: Document): string[] {
  const view = doc.defaultView;
  if (!view) return [...STYLE_CONTRACT];
  const computed = view.getComputedStyle(doc.documentElement);
  return STYLE_CONTRACT.filter((name) => computed.getPropertyValue(name).trim() === "");
}

export const styleContractBreach = (missing: readonly string[]) => `[plugins] 样式契约破坏：根元素缺少设计系统变量 ${missing.join("、")}，插件样式与主题将无法取用`;
