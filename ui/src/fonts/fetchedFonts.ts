import type { Invoke } from "../bridge";
import { addLazyFaces } from "./lazyFaces";

// The three CJK fonts that are not embedded: the core's font cache fetches them and the
// page loads them through the local-file protocol.
export const FONT_ASSETS = ["NotoSansSCVariable.woff2", "SarasaTermSC-Regular.woff2", "SarasaTermSC-Bold.woff2"] as const;

const RETRY_DELAYS_MS = [10_000, 30_000, 120_000];
export const FONTS_READY_EVENT = "ombrel-font-assets-ready";

export interface FontRuntime {
  invoke: Invoke;
  convertFileSrc(path: string): string;
  // Adds the font faces of one file, which load when a glyph needs them; `failed` hears of a
  // face that does not load, then or later.
  register(file: string, url: string, failed: (error: unknown) => void): Promise<void> | void;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export class FetchedFonts {
  readonly urls = new Map<string, string>();
  private listeners = new Set<(file: string) => void>();
  private retries = 0;
  private retryTimer: unknown = null;
  private passing: Promise<void> | null = null;

  constructor(private readonly rt: FontRuntime) {}

  onFont(listener: (file: string) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Registers what the cache already holds; downloads then go on without being awaited.
  async start(): Promise<void> {
    let cached: Array<{ file: string; path: string }> = [];
    try {
      cached = (await this.rt.invoke<Array<{ file: string; path: string }>>("font_cache_status")) ?? [];
    } catch (error) {
      console.error("font cache status:", error);
    }
    for (const entry of cached) {
      if ((FONT_ASSETS as readonly string[]).includes(entry.file)) this.urls.set(entry.file, this.rt.convertFileSrc(entry.path));
    }
    for (const file of [...this.urls.keys()]) await this.registerFile(file);
    void this.downloadPass();
  }

  online(): void {
    if (this.retryTimer !== null) this.rt.clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.retries = 0;
    void this.downloadPass();
  }

  private async registerFile(file: string): Promise<void> {
    const url = this.urls.get(file);
    if (!url) return;
    try {
      await this.rt.register(file, url, (error) => this.forget(file, url, error));
      for (const listener of this.listeners) listener(file);
      if (typeof window !== "undefined") window.dispatchEvent(new Event(FONTS_READY_EVENT));
    } catch (error) {
      this.forget(file, url, error);
    }
  }

  private forget(file: string, url: string, error: unknown): void {
    console.error("font registration:", error);
    if (this.urls.get(file) === url) this.urls.delete(file);
  }

  downloadPass(): Promise<void> {
    if (this.passing) return this.passing;
    this.passing = (async () => {
      for (const file of FONT_ASSETS) {
        if (this.urls.has(file)) continue;
        try {
          const path = await this.rt.invoke<string>("font_cache_download", { file });
          this.urls.set(file, this.rt.convertFileSrc(path));
          await this.registerFile(file);
        } catch (error) {
          console.error("font cache:", file, error);
          this.urls.delete(file);
        }
      }
      const missing = FONT_ASSETS.some((f) => !this.urls.has(f));
      if (missing && this.retries < RETRY_DELAYS_MS.length) {
        const delay = RETRY_DELAYS_MS[this.retries++];
        this.retryTimer = this.rt.setTimeout(() => {
          this.retryTimer = null;
          void this.downloadPass();
        }, delay);
      }
    })().finally(() => {
      this.passing = null;
    });
    return this.passing;
  }
}

// Font faces in the page for one fetched file. They are only added: an 11 MB CJK font is
// fetched and decoded when text first needs one of its glyphs, not at start-up.
export function registerFontFaces(file: string, url: string, failed: (error: unknown) => void): void {
  const faces: FontFace[] = [];
  if (file.startsWith("NotoSansSC")) {
    faces.push(new FontFace("Ombrel UI CJK", `url("${url}")`, { weight: "100 900", display: "swap" }));
  } else if (file.startsWith("Sarasa")) {
    const weight = file.includes("-Bold") ? "700" : "400";
    faces.push(new FontFace("Ombrel Text Symbols", `url("${url}")`, { weight, display: "swap", unicodeRange: "U+2100-2BFF" }));
  }
  addLazyFaces(document.fonts, faces, (_face, error) => failed(error));
}
