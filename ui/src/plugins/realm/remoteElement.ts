// What a plugin's view gets as its element inside the realm: markup and text it sets are shown
// by the page (which cleans the markup first), and the listeners it adds hear the page's events
// on that element as plain descriptions ({type, key, target: {tagName, id, value, checked,
// dataset}}).
export type SurfaceOp =
  | { op: "html"; value: string }
  | { op: "text"; value: string }
  | { op: "listen" | "unlisten"; type: string; fn: (event: unknown) => void };

export interface RemoteElement {
  innerHTML: string;
  textContent: string;
  replaceChildren(): void;
  addEventListener(type: string, listener: (event: unknown) => void): void;
  removeEventListener(type: string, listener: (event: unknown) => void): void;
}

const escapeText = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

export function remoteElement(send: (op: SurfaceOp) => void): RemoteElement {
  let html = "";
  let text = "";
  const listener = (op: "listen" | "unlisten") => (type: string, fn: (event: unknown) => void) => {
    if (typeof fn === "function") send({ op, type: String(type), fn });
  };
  return {
    get innerHTML() {
      return html;
    },
    set innerHTML(value: string) {
      html = String(value ?? "");
      text = "";
      send({ op: "html", value: html });
    },
    get textContent() {
      return text;
    },
    set textContent(value: string) {
      text = String(value ?? "");
      html = escapeText(text);
      send({ op: "text", value: text });
    },
    replaceChildren() {
      html = "";
      text = "";
      send({ op: "html", value: "" });
    },
    addEventListener: listener("listen"),
    removeEventListener: listener("unlisten"),
  };
}
