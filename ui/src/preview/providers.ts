// Which preview provider shows a file, chosen by the extension of its name, and how large a
// file each one takes.
const MIB = 1024 * 1024;

export type ProviderId =
  | "builtin.markdown"
  | "builtin.pdf"
  | "builtin.image"
  | "builtin.media"
  | "builtin.text"
  | "builtin.csv"
  | "builtin.docx"
  | "builtin.xlsx";

export interface PreviewProvider {
  id: ProviderId;
  name: string;
  // Bytes; null when the web view loads the file itself and any size will do.
  limit: number | null;
  extensions: readonly string[];
}

const words = (text: string) => text.trim().split(/\s+/);

export const PREVIEW_PROVIDERS: readonly PreviewProvider[] = [
  { id: "builtin.markdown", name: "Markdown", limit: 10 * MIB, extensions: words("md markdown mdown mkd") },
  { id: "builtin.pdf", name: "PDF", limit: null, extensions: ["pdf"] },
  { id: "builtin.image", name: "Image", limit: null, extensions: words("png apng jpg jpeg jfif gif webp bmp svg ico avif") },
  { id: "builtin.media", name: "Audio / Video", limit: null, extensions: words("mp4 webm mov m4v ogv mp3 wav ogg flac m4a aac opus") },
  {
    id: "builtin.text",
    name: "Text / Code",
    limit: 10 * MIB,
    extensions: words(`txt text log diff patch js jsx mjs cjs ts tsx mts cts py pyw pyi rb rs go lua pl pm r jl java kt kts
      scala groovy cs php swift dart c h cpp cxx cc hpp hh m mm vb ex exs erl hrl clj cljc hs lhs elm fs fsx zig nim cr html
      htm xhtml xml xsl xslt dtd css scss sass less styl vue svelte astro json jsonc json5 har yaml yml toml ini cfg conf
      properties env editorconfig sql graphql gql proto hcl tf tfvars sh bash zsh fish ksh ps1 psm1 psd1 bat cmd pem crt cer
      key csr pub asc service timer socket desktop lock make mk mak cmake`),
  },
  { id: "builtin.csv", name: "CSV / TSV", limit: 10 * MIB, extensions: ["csv", "tsv"] },
  { id: "builtin.docx", name: "Word (DOCX)", limit: 16 * MIB, extensions: ["docx"] },
  { id: "builtin.xlsx", name: "Excel", limit: 16 * MIB, extensions: ["xlsx", "xlsm", "xls"] },
];

const BY_EXTENSION = new Map(PREVIEW_PROVIDERS.flatMap((p) => p.extensions.map((ext) => [ext, p] as const)));

// The last path component, whichever separator the path uses.
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

// The lower-case text after the last dot of the name; none for ".bashrc", "Makefile" or "a.".
export function extensionOf(path: string): string | null {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return null;
  return name.slice(dot + 1).toLowerCase();
}

export function providerFor(path: string): PreviewProvider | null {
  const ext = extensionOf(path);
  return ext === null ? null : (BY_EXTENSION.get(ext) ?? null);
}

export const providerById = (id: string | undefined): PreviewProvider | null => PREVIEW_PROVIDERS.find((p) => p.id === id) ?? null;

// Whole MiB, as the too-large notices name a limit.
export const limitInMiB = (limit: number) => `${Math.floor(limit / MIB)} MiB`;

export const exceedsLimit = (provider: PreviewProvider, size: number | undefined) => provider.limit !== null && size !== undefined && size > provider.limit;

const LANGUAGE_EXTENSIONS: Record<string, string> = {
  javascript: "js jsx mjs cjs",
  typescript: "ts tsx mts cts",
  xml: "vue svelte astro html htm xhtml xml xsl xslt dtd",
  css: "css",
  scss: "scss sass",
  less: "less",
  json: "json jsonc json5 har",
  bash: "sh bash zsh ksh fish",
  powershell: "ps1 psm1 psd1",
  ini: "ini cfg conf properties env editorconfig service timer socket desktop toml lock",
  yaml: "yaml yml",
  python: "py pyw pyi",
  ruby: "rb",
  rust: "rs",
  go: "go",
  c: "c h",
  cpp: "cpp cxx cc hpp hh",
  java: "java",
  kotlin: "kt kts",
  csharp: "cs",
  php: "php",
  swift: "swift",
  objectivec: "m mm",
  scala: "scala",
  groovy: "groovy",
  dart: "dart",
  lua: "lua",
  perl: "pl pm",
  r: "r",
  vbnet: "vb",
  elixir: "ex exs",
  erlang: "erl hrl",
  clojure: "clj cljc",
  haskell: "hs lhs",
  elm: "elm",
  fsharp: "fs fsx",
  julia: "jl",
  zig: "zig",
  nim: "nim",
  crystal: "cr",
  sql: "sql",
  diff: "diff patch",
  makefile: "make mk mak",
  cmake: "cmake",
  protobuf: "proto",
  graphql: "graphql gql",
  terraform: "tf tfvars hcl",
};

const LANGUAGE_BY_EXTENSION = new Map(Object.entries(LANGUAGE_EXTENSIONS).flatMap(([lang, exts]) => words(exts).map((ext) => [ext, lang] as const)));

// The highlighting language named for the file's extension; the worker decides whether it
// knows it.
export function highlightLanguageFor(path: string): string | null {
  const ext = extensionOf(path);
  return ext === null ? null : (LANGUAGE_BY_EXTENSION.get(ext) ?? null);
}
