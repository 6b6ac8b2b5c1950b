import { describe, expect, it } from "vitest";
import { rings } from "../src/sunburst/geometry";
import { TIP_GAP, TIP_MARGIN, placeTooltip } from "../src/sunburst/tooltip";

// A chart of 480 × 620, as at 1100 × 760: R = 232 about (240, 310), the disc's radius 88.
const W = 480;
const H = 620;
const g = rings(W, H);

function coversDisc(left: number, top: number, w: number, h: number): boolean {
  const nx = Math.min(Math.max(g.cx, left), left + w);
  const ny = Math.min(Math.max(g.cy, top), top + h);
  return Math.hypot(nx - g.cx, ny - g.cy) < g.disc;
}

describe("placeTooltip", () => {
  // [what, point, tooltip size, where it should go]
  it.each([
    [
      "a short tip, right and below the point",
      [300, 120],
      [120, 24],
      [300 + TIP_GAP, 120 + TIP_GAP],
    ],
    ["near the right edge: below, moved left into the box", [460, 120], [160, 24], [316, 134]],
    ["in the bottom corner: beside the point, never on it", [380, 600], [120, 24], [246, 592]],
    ["just above the disc: not down over it", [240, 200], [120, 24], [254, 200 - TIP_GAP - 24]],
    ["just left of the disc: left, not over it", [130, 310], [90, 24], [130 - TIP_GAP - 90, 324]],
  ] as const)("%s", (_, [x, y], [w, h], [left, top]) => {
    expect(placeTooltip(x, y, w, h, W, H, g)).toEqual({ left, top });
  });

  // Points all over the chart and tooltips up to a 255-byte name wrapped over the box's width.
  const points = [
    [10, 10],
    [240, 60],
    [470, 300],
    [240, 610],
    [170, 310],
    [320, 250],
    [240, 400],
    [20, 600],
  ] as const;
  const sizes = [
    [60, 20],
    [200, 24],
    [W - 2 * TIP_MARGIN, 90],
  ] as const;
  const cases = points.flatMap((p) => sizes.map((s) => [p, s] as const));

  it.each(cases)("at %j, %j: inside the chart's box and off the centre", ([x, y], [w, h]) => {
    const { left, top } = placeTooltip(x, y, w, h, W, H, g);
    expect(left).toBeGreaterThanOrEqual(TIP_MARGIN);
    expect(top).toBeGreaterThanOrEqual(TIP_MARGIN);
    expect(left + w).toBeLessThanOrEqual(W - TIP_MARGIN);
    expect(top + h).toBeLessThanOrEqual(H - TIP_MARGIN);
    expect(coversDisc(left, top, w, h)).toBe(false);
  });

  it("sits at the top of the box when nothing is free of the disc", () => {
    // Taller than the room above or below the disc: it must cover something, and stays inside.
    expect(placeTooltip(240, 200, 400, 300, W, H, g)).toEqual({ left: 40, top: TIP_MARGIN });
  });
});
