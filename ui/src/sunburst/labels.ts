// Where the disk map writes its labels. A label is level text in a box placed in its segment (at
// its middle where it fits there, else further along its sweep or across its ring) and is drawn
// only when the whole box, with a margin, lies inside the segment; since segments never overlap,
// neither do labels. Each segment takes the first of these that fits: its tier's mark, name and
// size on two lines; mark and name; the name cut short with "…" (size below where it fits); the
// mark alone; nothing. A folder's files shown together and a folder that could not be read have no
// tier, so no mark; the first of them is never cut. Pure: text widths come from the `measure`
// handed in.
import { formatSize } from "../format";
import type { Rings, Segment } from "./geometry";

export type Measure = (text: string, font: string) => number;

export const NAME_FONT = "600 11px -apple-system, sans-serif";
export const SIZE_FONT = "400 10px -apple-system, sans-serif";
const NAME_LINE = 14;
const SIZE_LINE = 12;
/** Side of a tier's mark and the gap before the name beside it. */
export const MARK_SIZE = 8;
const MARK_GAP = 4;
/** Space kept free between a label and its segment's edges (its outline, the focus ring). */
export const LABEL_MARGIN = 3;
/** A name cut shorter than this many characters says nothing: the mark alone is drawn instead. */
const MIN_CHARS = 4;

export interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface LabelLine {
  text: string;
  font: string;
  /** Left end and vertical middle of the text. */
  x: number;
  y: number;
}

export interface Label {
  segment: Segment;
  /** What the label covers, its mark included, without the margin. */
  box: Box;
  lines: LabelLine[];
  /** The tier's mark: its box's top-left corner; null when the segment has no tier. */
  mark: { x: number; y: number } | null;
}

/** Angle `a` brought into (−π, π]. */
function wrapAngle(a: number): number {
  const t = a % (2 * Math.PI);
  if (t > Math.PI) return t - 2 * Math.PI;
  if (t <= -Math.PI) return t + 2 * Math.PI;
  return t;
}

/**
 * Whether a box lies inside a segment, `margin` away from each of its edges. Exact: the box is
 * convex and, lying outside the inner radius, never holds the centre, so its nearest point gives
 * its smallest radius and its corners its largest radius and the ends of its angles.
 */
export function boxInSegment(box: Box, s: Segment, g: Rings, margin = 0): boolean {
  const x0 = box.x0 - margin - g.cx;
  const x1 = box.x1 + margin - g.cx;
  const y0 = box.y0 - margin - g.cy;
  const y1 = box.y1 + margin - g.cy;
  const nearX = Math.min(Math.max(0, x0), x1);
  const nearY = Math.min(Math.max(0, y0), y1);
  if (Math.hypot(nearX, nearY) < s.inner) return false;
  const mid = (s.start + s.end) / 2;
  const half = (s.end - s.start) / 2;
  for (const [x, y] of [
    [x0, y0],
    [x1, y0],
    [x0, y1],
    [x1, y1],
  ]) {
    if (Math.hypot(x, y) > s.outer) return false;
    if (Math.abs(wrapAngle(Math.atan2(y, x) - mid)) > half) return false;
  }
  return true;
}

/** The first `n` characters (code points, so no pair is split) of a name, then "…". */
function cut(chars: readonly string[], n: number): string {
  return `${chars.slice(0, n).join("")}…`;
}

/**
 * Where in its segment a label's centre may go, in the order tried: its middle first, then along
 * the sweep and across the ring (a level box near three o'clock has more room towards either end
 * of a wide sweep than at its middle).
 */
const ALONG = [0.5, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8, 0.1, 0.9];
const ACROSS = [0.5, 0.4, 0.6, 0.3, 0.7];

/** A label of the given lines at the first place of its segment where it fits, or null. */
function fitted(
  s: Segment,
  g: Rings,
  name: string,
  size: string | null,
  withMark: boolean,
  measure: Measure,
): Label | null {
  const lead = withMark ? MARK_SIZE + MARK_GAP : 0;
  const firstWidth = name === "" ? MARK_SIZE : lead + measure(name, NAME_FONT);
  const firstHeight = name === "" ? MARK_SIZE : NAME_LINE;
  const sizeWidth = size === null ? 0 : measure(size, SIZE_FONT);
  const w = Math.max(firstWidth, sizeWidth);
  const h = firstHeight + (size === null ? 0 : SIZE_LINE);
  for (const along of ALONG) {
    const angle = s.start + (s.end - s.start) * along;
    for (const across of ACROSS) {
      const r = s.inner + (s.outer - s.inner) * across;
      const cx = g.cx + Math.cos(angle) * r;
      const cy = g.cy + Math.sin(angle) * r;
      const box = { x0: cx - w / 2, y0: cy - h / 2, x1: cx + w / 2, y1: cy + h / 2 };
      if (!boxInSegment(box, s, g, LABEL_MARGIN)) continue;
      const firstY = box.y0 + firstHeight / 2;
      const firstX = cx - firstWidth / 2;
      const lines: LabelLine[] = [];
      if (name !== "") lines.push({ text: name, font: NAME_FONT, x: firstX + lead, y: firstY });
      if (size !== null)
        lines.push({
          text: size,
          font: SIZE_FONT,
          x: cx - sizeWidth / 2,
          y: box.y1 - SIZE_LINE / 2,
        });
      const mark = withMark ? { x: firstX, y: firstY - MARK_SIZE / 2 } : null;
      return { segment: s, box, lines, mark };
    }
  }
  return null;
}

/** The label of one segment, or null when not even its mark fits. */
function labelOf(s: Segment, g: Rings, measure: Measure): Label | null {
  const node = s.node;
  const withMark = !node.loose && !node.unreadable;
  const size = formatSize(node.size);
  const whole = (name: string, sized: boolean) =>
    fitted(s, g, name, sized ? size : null, withMark, measure);
  const found = whole(node.name, true) ?? whole(node.name, false);
  // "12 files" or "Folder itself" cut short would say nothing: whole or not at all.
  if (found || node.loose) return found;
  // The longest cut name that fits: widths grow with the characters kept.
  const chars = Array.from(node.name);
  for (const sized of [true, false]) {
    let lo = MIN_CHARS;
    let hi = chars.length - 1;
    let best: Label | null = null;
    while (lo <= hi) {
      const n = Math.floor((lo + hi) / 2);
      const label = whole(cut(chars, n), sized);
      if (label) {
        best = label;
        lo = n + 1;
      } else hi = n - 1;
    }
    if (best) return best;
  }
  return withMark ? fitted(s, g, "", null, true, measure) : null;
}

/** The labels of the segments that hold one, in the segments' order. */
export function labelLayout(segments: readonly Segment[], g: Rings, measure: Measure): Label[] {
  const out: Label[] = [];
  for (const s of segments) {
    const label = labelOf(s, g, measure);
    if (label) out.push(label);
  }
  return out;
}
