// Where the disk map's tooltip goes: beside the point it tells about, inside the chart's own box
// (so never over the list beside it) and off the centre disc (so never over the size shown there).
import type { Rings } from "./geometry";

/** Distance from the point to the tooltip's nearest corner. */
export const TIP_GAP = 14;
/** Space kept between the tooltip and the edges of the chart's box. */
export const TIP_MARGIN = 4;

export interface Placed {
  left: number;
  top: number;
}

/** Whether a w × h box at (left, top) reaches into the disc. */
function coversDisc(p: Placed, w: number, h: number, g: Rings): boolean {
  const nx = Math.min(Math.max(g.cx, p.left), p.left + w);
  const ny = Math.min(Math.max(g.cy, p.top), p.top + h);
  return Math.hypot(nx - g.cx, ny - g.cy) < g.disc;
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(v, hi));
}

/**
 * The top-left corner of a `tipW` × `tipH` tooltip about the point (x, y) of a `boxW` × `boxH`
 * chart: below and right of the point, else below-left, above-right, above-left, each kept inside
 * the box; the first of them clear of the disc and of the point itself, else the first clear of the
 * disc, else the band above or below the disc, whichever is free. A tooltip too large for any of
 * these sits at the box's top, inside it.
 */
export function placeTooltip(
  x: number,
  y: number,
  tipW: number,
  tipH: number,
  boxW: number,
  boxH: number,
  g: Rings,
): Placed {
  const maxLeft = Math.max(TIP_MARGIN, boxW - tipW - TIP_MARGIN);
  const maxTop = Math.max(TIP_MARGIN, boxH - tipH - TIP_MARGIN);
  const inBox = (left: number, top: number): Placed => ({
    left: clamp(left, TIP_MARGIN, maxLeft),
    top: clamp(top, TIP_MARGIN, maxTop),
  });
  const right = x + TIP_GAP;
  const left = x - TIP_GAP - tipW;
  const below = y + TIP_GAP;
  const above = y - TIP_GAP - tipH;
  const tries = [
    inBox(right, below),
    inBox(left, below),
    inBox(right, above),
    inBox(left, above),
  ].filter((p) => !coversDisc(p, tipW, tipH, g));
  const onPoint = (p: Placed) =>
    p.left <= x && x <= p.left + tipW && p.top <= y && y <= p.top + tipH;
  const best = tries.find((p) => !onPoint(p)) ?? tries[0];
  if (best) return best;
  const bands = [
    inBox(x - tipW / 2, g.cy - g.disc - TIP_GAP - tipH),
    inBox(x - tipW / 2, g.cy + g.disc + TIP_GAP),
  ];
  if (y > g.cy) bands.reverse();
  return bands.find((p) => !coversDisc(p, tipW, tipH, g)) ?? inBox(x - tipW / 2, TIP_MARGIN);
}
