// A terminal image copied through the core lands on the X clipboard as a PNG of its size.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { deflateSync } from "node:zlib";

import { invoke, quit, startApp } from "./support.mjs";

const run = promisify(execFile);

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function pngOf(width, height) {
  const chunk = (kind, data) => {
    const body = Buffer.concat([Buffer.from(kind, "latin1"), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 4, 0x80)]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
}

describe("the image clipboard", () => {
  let driver;
  before(async () => {
    driver = await startApp();
  });
  after(async () => {
    await quit(driver);
  });

  test("a copied image is a PNG of the same size on the clipboard", async () => {
    const reply = await invoke(driver, "copy_terminal_image", { png: [...pngOf(7, 5)] });
    assert.deepEqual(reply, { ok: null });
    const { stdout } = await run("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"], { encoding: "buffer" });
    assert.equal(stdout.subarray(1, 4).toString("latin1"), "PNG");
    assert.equal(stdout.readUInt32BE(16), 7);
    assert.equal(stdout.readUInt32BE(20), 5);
  });
});
