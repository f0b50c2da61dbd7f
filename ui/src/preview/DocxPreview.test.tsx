import { CFB } from "@e965/xlsx";
import { act } from "react";
import "../i18n";
import { createRoot } from "react-dom/client";
import { expect, it } from "vitest";

import { withServices } from "../services/services.testSupport";
import { FilePreview } from "./FilePreview";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PACKAGE = "http://schemas.openxmlformats.org/package/2006";
const OFFICE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The smallest Word package the converter takes: one paragraph and one external link.
function docx(text: string, linkTarget: string): Uint8Array {
  const zip = CFB.utils.cfb_new();
  const add = (name: string, xml: string) => CFB.utils.cfb_add(zip, name, new TextEncoder().encode(`<?xml version="1.0"?>${xml}`));
  add(
    "[Content_Types].xml",
    `<Types xmlns="${PACKAGE}/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`,
  );
  add("_rels/.rels", `<Relationships xmlns="${PACKAGE}/relationships"><Relationship Id="rId1" Type="${OFFICE}/officeDocument" Target="word/document.xml"/></Relationships>`);
  add("word/_rels/document.xml.rels", `<Relationships xmlns="${PACKAGE}/relationships"><Relationship Id="rId5" Type="${OFFICE}/hyperlink" Target="${linkTarget}" TargetMode="External"/></Relationships>`);
  add(
    "word/document.xml",
    `<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="${OFFICE}"><w:body><w:p><w:r><w:t>${text}</w:t></w:r></w:p><w:p><w:hyperlink r:id="rId5"><w:r><w:t>click</w:t></w:r></w:hyperlink></w:p></w:body></w:document>`,
  );
  return new Uint8Array(CFB.write(zip, { fileType: "zip", type: "array" }) as number[]);
}

it("a Word document is converted in its own chunk and shown without its script link", async () => {
  const bytes = docx("Hello &lt;script&gt;alert(1)&lt;/script&gt;", "javascript:alert(1)");
  const invoke = async <T,>(name: string, args?: Record<string, unknown>) => {
    expect([name, args]).toEqual(["preview_local_read_bytes", { path: "/d/report.docx", maxBytes: 16 * 1024 * 1024 }]);
    return bytes.slice().buffer as T;
  };
  const host = document.body.appendChild(document.createElement("div"));
  const root = createRoot(host);
  const preview = { localPath: "/d/report.docx", fileName: "report.docx", providerId: "builtin.docx" };
  await act(async () => root.render(withServices(<FilePreview preview={preview} />, invoke)));
  await expect.poll(() => host.querySelector(".preview-document")?.textContent, { timeout: 10_000 }).toBe("Hello <script>alert(1)</script>click");
  expect(host.querySelector(".preview-document")!.innerHTML).toBe("<p>Hello &lt;script&gt;alert(1)&lt;/script&gt;</p><p><a>click</a></p>");
  act(() => root.unmount());
  host.remove();
});

it("a document that is no Word package shows the conversion failure", async () => {
  const invoke = async <T,>() => new TextEncoder().encode("not a zip at all").buffer as T;
  const host = document.body.appendChild(document.createElement("div"));
  const root = createRoot(host);
  await act(async () => root.render(withServices(<FilePreview preview={{ localPath: "/d/bad.docx", fileName: "bad.docx", providerId: "builtin.docx" }} />, invoke)));
  await expect.poll(() => host.querySelector("[role=alert]")?.textContent, { timeout: 10_000 }).toBe("文档解析失败");
  act(() => root.unmount());
  host.remove();
});
