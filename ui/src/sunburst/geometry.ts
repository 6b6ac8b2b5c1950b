// Layout and hit testing of the two-ring disk map. Pure: all figures are in
// CSS pixels of the canvas box; nothing here touches the DOM.
import { shownChildren } from "../panel";
import { tierKey, type LegendKey } from "../format";
import type { SubNode } from "../types";

/** Sweeps below this many radians are not drawn (but still take their angle). */
export const MIN_SWEEP = 0.008;
/** Angles start at twelve o'clock and grow clockwise (canvas y points down). */
export const START_ANGLE = -Math.PI / 2;
/** A second click on the same folder within this many ms drills into it. */
export const DRILL_CLICK_MS = 450;

export interface Rings {
  cx: number;
  cy: number;
  /** Chart radius. */
  r: number;
  /** Radius of the centre disc. */
  disc: number;
  innerFrom: number;
  innerTo: number;
  outerFrom: number;
  outerTo: number;
}

export function rings(w: number, h: number): Rings {
  const r = Math.min(w, h) / 2 - 8;
  return {
    cx: w / 2,
    cy: h / 2,
    r,
    disc: 0.38 * r,
    innerFrom: 0.42 * r,
    innerTo: 0.72 * r - 2,
    outerFrom: 0.72 * r + 2,
    outerTo: r,
  };
}

export interface Segment {
  start: number;
  end: number;
  inner: number;
  outer: number;
  node: SubNode;
}

/**
 * What a folder's arcs are shares of: the sum of what it draws (its children and its summed
 * smaller items), which hold all of its size; its own size when it draws nothing. With hard links
 * shared between its parts that sum is above its size, and the arcs still close the ring.
 */
function drawnTotal(parts: readonly SubNode[], folder: SubNode): number {
  const sum = parts.reduce((total, n) => total + n.size, 0);
  return sum > 0 ? sum : folder.size || 1;
}

/**
 * Segments of the view's children (inner ring) and grandchildren (outer ring),
 * in drawing order: each child followed by its own children, each folder's
 * summed smaller items and its own space after its children (`shownChildren`). Angles are
 * proportional to each one's part of what its folder draws, so the children
 * fill the ring and a folder's children its sweep.
 */
export function layout(view: SubNode, w: number, h: number): Segment[] {
  const g = rings(w, h);
  const children = shownChildren(view, true);
  const total = drawnTotal(children, view);
  const out: Segment[] = [];
  let a = START_ANGLE;
  for (const child of children) {
    const sweep = (child.size / total) * 2 * Math.PI;
    if (sweep >= MIN_SWEEP) {
      out.push({ start: a, end: a + sweep, inner: g.innerFrom, outer: g.innerTo, node: child });
      const grandchildren = shownChildren(child, true);
      const parentSize = drawnTotal(grandchildren, child);
      let b = a;
      for (const grandchild of grandchildren) {
        const gs = (grandchild.size / parentSize) * sweep;
        if (gs >= MIN_SWEEP) {
          out.push({
            start: b,
            end: b + gs,
            inner: g.outerFrom,
            outer: g.outerTo,
            node: grandchild,
          });
        }
        b += gs;
      }
    }
    a += sweep;
  }
  return out;
}

/**
 * What the legend names for a view: each kind of segment its map draws (a tier, items shown
 * together, a folder not read), in no particular order. Angles do not depend on the box.
 */
export function drawnKinds(view: SubNode): Set<LegendKey> {
  const kinds = new Set<LegendKey>();
  for (const s of layout(view, 100, 100)) {
    const n = s.node;
    kinds.add(n.loose ? "grouped" : n.unreadable ? "unreadable" : tierKey(n.tier));
  }
  return kinds;
}

export type Hit = { kind: "centre" } | { kind: "segment"; segment: Segment } | null;

/** What lies under the point (x, y) of the canvas box. */
export function hitTest(
  segments: readonly Segment[],
  w: number,
  h: number,
  x: number,
  y: number,
): Hit {
  const g = rings(w, h);
  const dx = x - g.cx;
  const dy = y - g.cy;
  const d = Math.hypot(dx, dy);
  if (d < g.disc) return { kind: "centre" };
  let angle = Math.atan2(dy, dx);
  if (angle < START_ANGLE) angle += 2 * Math.PI;
  // Inclusive bounds: a point on a shared border belongs to the earlier segment.
  const segment = segments.find(
    (s) => s.inner <= d && d <= s.outer && s.start <= angle && angle <= s.end,
  );
  return segment ? { kind: "segment", segment } : null;
}

/** Outer-ring segments lie beyond a quarter of the smaller side. */
export function isOuter(s: Segment, w: number, h: number): boolean {
  return s.inner > Math.min(w, h) / 4;
}

/**
 * A raised segment is drawn solid, the others a little lighter, on either ring: the outer ring's
 * tints are colours of their own (the page's `--map-<tier>-outer`), not its inner colours faded.
 */
export function segmentOpacity(raised: boolean): number {
  return raised ? 1 : 0.85;
}

export interface LastClick {
  path: string;
  time: number;
}

export const NO_CLICK: LastClick = { path: "", time: 0 };

/** A click on a segment drills in when it repeats a click on the same folder within 450 ms. */
export function clickAction(last: LastClick, node: SubNode, now: number): "drill" | "select" {
  return last.path === node.path && now - last.time < DRILL_CLICK_MS && node.is_dir
    ? "drill"
    : "select";
}
