import type { Core } from "../bridge";
import { t } from "../i18n";
import { toast } from "../stores/toastStore";

// Inline images of a terminal leave the page as PNG bytes: copied through the core's
// clipboard, or saved where the user chooses.

export interface ScreenBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The buffer cell under a point of the screen element, or null outside it.
export function cellAtPoint(
  screen: ScreenBox,
  x: number,
  y: number,
  cols: number,
  rows: number,
  firstShownRow: number,
): { col: number; row: number } | null {
  if (screen.width <= 0 || screen.height <= 0) return null;
  const col = Math.floor(((x - screen.left) / screen.width) * cols);
  const row = Math.floor(((y - screen.top) / screen.height) * rows);
  if (col < 0 || col >= cols || row < 0 || row >= rows) return null;
  return { col, row: row + firstShownRow };
}

export type PngSource = () => Promise<Uint8Array>;

// The PNG bytes of a canvas the image add-on handed out.
export function canvasPng(canvas: HTMLCanvasElement): PngSource {
  return () =>
    new Promise((resolve, reject) => {
      canvas.toBlob((blob) => {
        if (!blob) return reject(new Error("the image could not be encoded"));
        blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), reject);
      }, "image/png");
    });
}

type Caller = Pick<Core, "call">;

export async function copyImage(core: Caller, png: PngSource): Promise<void> {
  try {
    const bytes = await png();
    await core.call("copy_terminal_image", { png: Array.from(bytes) });
  } catch (error) {
    console.error("image copy:", error);
    toast.error(t("terminalView.image.copyFailed"));
  }
}

export async function saveImage(core: Caller, png: PngSource): Promise<void> {
  try {
    const path = await core.call("pick_local_save_path", { defaultName: "image.png", extensions: ["png"] });
    if (path === null || path === undefined) return;
    const bytes = await png();
    await core.call("save_terminal_image", { png: Array.from(bytes), path });
  } catch (error) {
    console.error("image save:", error);
    toast.error(t("terminalView.image.saveFailed"));
  }
}
