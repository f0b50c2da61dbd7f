// @vitest-environment node
import { describe, expect, it } from "vitest";

import { fitScale, fitted, rotated, wheelFactor, zoomAbout, type ViewState } from "./zoom";

const stage = { width: 800, height: 600 };
const image = { width: 1600, height: 400 };

describe("image zoom maths", () => {
  it("fits without enlarging, and swaps sides when turned", () => {
    expect(fitScale(stage, image, 0)).toBe(0.5);
    expect(fitScale(stage, image, 90)).toBe(0.375); // on its side the 1600 pixels meet the 600-pixel height
    expect(fitScale(stage, { width: 10, height: 10 }, 0)).toBe(1);
  });

  it("zooming about a point keeps that point over the same image pixel, within bounds", () => {
    const start: ViewState = { scale: 1, x: 10, y: -20, rotation: 0, fit: true };
    const point = { x: 100, y: 50 };
    const next = zoomAbout(start, 2, point);
    // The image pixel under the point: (point - offset) / scale, the same before and after.
    expect((point.x - next.x) / next.scale).toBeCloseTo((point.x - start.x) / start.scale);
    expect((point.y - next.y) / next.scale).toBeCloseTo((point.y - start.y) / start.scale);
    expect(next.fit).toBe(false);
    expect(zoomAbout(start, 1000, point).scale).toBe(40);
    expect(zoomAbout(start, 0.0001, point).scale).toBe(0.05);
  });

  it("the wheel counts lines as 16 pixels and pages as the stage height", () => {
    expect(wheelFactor(100, 0, 600)).toBeCloseTo(Math.exp(-0.22));
    expect(wheelFactor(-3, 1, 600)).toBeCloseTo(Math.exp(0.0022 * 48));
    expect(wheelFactor(1, 2, 600)).toBeCloseTo(Math.exp(-0.0022 * 600));
  });

  it("turning refits while in fit and keeps the zoom otherwise", () => {
    const turned = rotated(fitted(stage, image), stage, image);
    expect(turned).toEqual({ scale: fitScale(stage, image, 90), x: 0, y: 0, rotation: 90, fit: true });
    const zoomed: ViewState = { scale: 3, x: 5, y: 5, rotation: 270, fit: false };
    expect(rotated(zoomed, stage, image)).toEqual({ ...zoomed, rotation: 0 });
  });
});
