import { act } from "react";
import "../i18n";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { withServices } from "../services/services.testSupport";
import { FilePreview } from "./FilePreview";
import { renderMarkdown } from "./MarkdownPreview";
import { providerFor } from "./providers";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The core answers a byte read with an ArrayBuffer.
const buffer = (bytes: Uint8Array) => bytes.slice().buffer;

describe("file preview", () => {
  let root: Root;
  let host: HTMLElement;
  let reads: Array<Record<string, unknown>>;
  beforeEach(() => {
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    reads = [];
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  const show = async (path: string, reply: (args: Record<string, unknown>) => unknown) => {
    const invoke = async <T,>(name: string, args?: Record<string, unknown>) => {
      if (name !== "preview_local_read_bytes") throw new Error(`unexpected ${name}`);
      reads.push(args!);
      return reply(args!) as T;
    };
    const preview = { localPath: path, fileName: path.split("/").pop()!, providerId: providerFor(path)!.id, source: { kind: "local" } };
    await act(async () => root.render(withServices(<FilePreview preview={preview} />, invoke)));
    await act(async () => {});
    return host.querySelector("[data-preview-provider]")!;
  };

  it.each([
    ["/d/big.log", () => Promise.reject({ code: "error.fallback", detail: "file too large for preview: 12582912 bytes (limit 10485760)" }), "文件过大（超过 10 MiB），无法预览"],
    ["/d/gone.md", () => Promise.reject({ code: "error.fallback", detail: "read /d/gone.md failed: No such file" }), "read /d/gone.md failed: No such file"],
    ["/d/blob.txt", () => buffer(new Uint8Array([0x68, 0x00, 0x69])), "文件像是二进制数据，无法按文本预览"],
    ["/d/empty.py", () => new ArrayBuffer(0), "空文件"],
  ])("%s shows its notice", async (path, reply, text) => {
    const view = await show(path, reply);
    expect(view.textContent).toBe(text);
  });

  it("reads up to the provider's limit and shows text as code", async () => {
    const view = await show("/d/notes.txt", () => buffer(new TextEncoder().encode("first\nsecond\n")));
    expect(reads).toEqual([{ path: "/d/notes.txt", maxBytes: 10 * 1024 * 1024 }]);
    expect(view.getAttribute("data-preview-provider")).toBe("builtin.text");
    expect(view.querySelector("pre")?.textContent).toBe("first\nsecond\n");
  });

  it("renders Markdown with its raw HTML sanitised", async () => {
    const source = "# Title\n\n<img src=x onerror=alert(1)><script>alert(2)</script>\n\n[l](javascript:alert(3)) | a |\n|---|\n| 1 |";
    const view = await show("/d/README.MD", () => buffer(new TextEncoder().encode(source)));
    expect(view.querySelector("h1")?.textContent).toBe("Title");
    expect(view.innerHTML).not.toMatch(/onerror|<script|javascript:/i);
  });

  it("Markdown rendering keeps tables and plain links", () => {
    const html = renderMarkdown("| a | b |\n|---|---|\n| 1 | 2 |\n\n[site](https://example.org)");
    expect(html).toContain("<table>");
    expect(html).toContain('<a href="https://example.org">site</a>');
  });
});
