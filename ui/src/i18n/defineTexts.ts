// Every file of texts takes this one shape: the Chinese texts set the keys and the English
// ones must have the same keys; all of them go into the one "translation" namespace.
export type LanguageTexts = { "zh-CN": Record<string, unknown>; "en-US": Record<string, unknown> };

type Shape<T> = { [K in keyof T]: T[K] extends string ? string : Shape<T[K]> };

export function defineTexts<T extends Record<string, unknown>>(zhCN: T, enUS: Shape<T>): LanguageTexts {
  return { "zh-CN": zhCN, "en-US": enUS };
}
