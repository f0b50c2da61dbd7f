import { describe, expect, it } from "vitest";

import { sanitizeHtml } from "./sanitize";

describe("HTML sanitiser", () => {
  it.each([
    ["<p>ok</p><script>alert(1)</script>", "<p>ok</p>"],
    ['<svg onload="alert(1)"><circle r="1"/></svg><b>x</b>', "<b>x</b>"],
    ['<math><mi xlink:href="javascript:alert(1)">m</mi></math>', ""],
    ['<a href=" Java\tScript:alert(1)">l</a>', "<a>l</a>"],
    ['<a href="vbscript:msgbox(1)">l</a>', "<a>l</a>"],
    ['<a href="data:text/html,<script>alert(1)</script>">l</a>', "<a>l</a>"],
    ['<iframe srcdoc="<script>alert(1)</script>"></iframe>', ""],
    ['<form><button formaction="javascript:alert(1)">b</button></form>', "<button>b</button>"],
    ['<base href="https://evil.example/"><img src="x.png" onerror="alert(1)">', '<img src="x.png">'],
    ['<style>body{display:none}</style><p style="position:fixed">t</p>', "<p>t</p>"],
  ])("%s", (input, output) => {
    expect(sanitizeHtml(input)).toBe(output);
  });

  it("keeps ordinary document markup and safe links", () => {
    const html = '<h1>T</h1><table><tbody><tr><td>c</td></tr></tbody></table><a href="https://example.org/x">w</a><a href="#s">s</a><img src="data:image/png;base64,AAAA" alt="i">';
    expect(sanitizeHtml(html)).toBe(html);
  });
});
