// The open-source components the application contains, grouped by licence, for the About
// page. The build (vite.config.ts) hands in the interface's npm lock file and a way to read
// licence texts; development packages are left out, and the core's C++ libraries are added.

export interface Component {
  name: string;
  version: string;
}

export interface LicenceGroup {
  licence: string;
  text: string | null;
  components: Component[];
}

interface LockFile {
  packages: Record<string, { version?: string; license?: string; dev?: boolean }>;
}

// The core's libraries as Debian 12 ships them; their versions are the distribution's.
export const NATIVE_LIBRARIES: Array<{ name: string; licence: string; debian: string }> = [
  { name: "Asio (standalone)", licence: "BSL-1.0", debian: "libasio-dev" },
  { name: "nlohmann/json", licence: "MIT", debian: "nlohmann-json3-dev" },
  { name: "libssh", licence: "LGPL-2.1", debian: "libssh-4" },
  { name: "OpenSSL", licence: "Apache-2.0", debian: "libssl3" },
  { name: "libsodium", licence: "ISC", debian: "libsodium23" },
  { name: "libcurl", licence: "curl", debian: "libcurl4" },
  { name: "Brotli", licence: "MIT", debian: "libbrotli1" },
  { name: "libarchive", licence: "BSD-2-Clause", debian: "libarchive13" },
  { name: "PCRE2", licence: "BSD-3-Clause", debian: "libpcre2-8-0" },
  { name: "ICU", licence: "Unicode-3.0", debian: "libicu72" },
  { name: "fontconfig", licence: "MIT", debian: "libfontconfig1" },
  { name: "FreeType", licence: "FTL", debian: "libfreetype6" },
  { name: "libpng", licence: "libpng-2.0", debian: "libpng16-16" },
  { name: "GTK 3", licence: "LGPL-2.1", debian: "libgtk-3-0" },
  { name: "WebKitGTK", licence: "LGPL-2.1", debian: "libwebkit2gtk-4.1-0" },
  { name: "libsecret", licence: "LGPL-2.1", debian: "libsecret-1-0" },
  { name: "libnotify", licence: "LGPL-2.1", debian: "libnotify4" },
  { name: "libayatana-appindicator", licence: "LGPL-2.1", debian: "libayatana-appindicator3-1" },
  { name: "libuuid (util-linux)", licence: "BSD-3-Clause", debian: "libuuid1" },
];

export interface LicenceTexts {
  // The licence file of an npm package, by its lock-file path ("node_modules/react").
  ofPackage(path: string): string | null;
  // A licence's text by its identifier (Debian's common licences).
  ofLicence(licence: string): string | null;
  // The copyright file of a Debian package, for licences no other source has.
  ofDebianPackage(name: string): string | null;
}

export function groupLicences(lock: LockFile, texts: LicenceTexts): LicenceGroup[] {
  const groups = new Map<string, LicenceGroup>();
  const group = (licence: string) => {
    let g = groups.get(licence);
    if (!g) groups.set(licence, (g = { licence, text: null, components: [] }));
    return g;
  };
  for (const [path, entry] of Object.entries(lock.packages)) {
    if (!path || entry.dev) continue;
    const g = group(entry.license ?? "UNKNOWN");
    g.components.push({ name: path.replace(/^.*node_modules\//, ""), version: entry.version ?? "" });
    g.text ??= texts.ofPackage(path);
  }
  for (const lib of NATIVE_LIBRARIES) group(lib.licence).components.push({ name: lib.name, version: "" });
  for (const g of groups.values()) {
    g.text ??= texts.ofLicence(g.licence);
    for (const lib of NATIVE_LIBRARIES) if (lib.licence === g.licence) g.text ??= texts.ofDebianPackage(lib.debian);
    g.components.sort((a, b) => a.name.localeCompare(b.name));
  }
  return [...groups.values()].sort((a, b) => a.licence.localeCompare(b.licence));
}
