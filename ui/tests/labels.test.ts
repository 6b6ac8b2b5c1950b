import { describe, expect, it } from "vitest";
import { layout, rings, type Segment } from "../src/sunburst/geometry";
import {
  LABEL_MARGIN,
  NAME_FONT,
  boxInSegment,
  labelLayout,
  type Box,
  type Label,
} from "../src/sunburst/labels";
import type { SubNode } from "../src/types";
import { node } from "./fixtures";

/** Wider than most real fonts: every character 0.62 of the font's size, a wide one double. */
function measure(text: string, font: string): number {
  const px = Number(/(\d+)px/.exec(font)![1]);
  return (
    Array.from(text).reduce((w, c) => w + (c.length > 1 || c > "\u2fff" ? 2 : 1), 0) * px * 0.62
  );
}

/** A name of exactly `bytes` bytes in UTF-8 made of `unit` repeated (what a file system allows). */
function nameOf(unit: string, bytes = 255): string {
  const size = new TextEncoder().encode(unit).length;
  return unit.repeat(Math.floor(bytes / size));
}

const LONG_ASCII = nameOf("x");
const LONG_ACCENTS = nameOf("é"); // 127 two-byte characters
const LONG_EMOJI = nameOf("📦"); // 63 characters outside the BMP: pairs of UTF-16 units
const LONG_CJK = nameOf("档"); // 85 three-byte characters

/** A folder at `path` holding the given children, sized by them. */
const dir = (path: string, children: SubNode[], more: Partial<SubNode> = {}) =>
  node(path, undefined, children, { is_dir: true, ...more });

const TREES: Array<[string, SubNode]> = [
  [
    "a home of a few folders",
    dir("/h", [
      dir("/h/.cache", [node("/h/.cache/pip", 4e8), node("/h/.cache/mozilla", 2e8)], {
        tier: "safe",
      }),
      dir("/h/Documents", [node("/h/Documents/taxes", 3e8)], { tier: "your-files" }),
      node("/h/.config", 1e8, [], { tier: "system", is_dir: true }),
      node("/h/\u0000", 1e8, [], { name: "12 files", loose: true }),
    ]),
  ],
  [
    "tiny: one large item and slivers beside it",
    dir("/t", [
      node("/t/big", 1e9),
      ...Array.from({ length: 40 }, (_, i) => node(`/t/s${i}`, 2e6 + i)),
    ]),
  ],
  [
    "wide: 300 equal folders",
    dir(
      "/w",
      Array.from({ length: 300 }, (_, i) => dir(`/w/f${i}`, [node(`/w/f${i}/x`, 1000)])),
    ),
  ],
  [
    "deep: one folder in each, names shorter as they go",
    dir("/d", [dir("/d/level-one", [dir("/d/level-one/two", [node("/d/level-one/two/3", 5)])])]),
  ],
  [
    "long names of 255 bytes in four scripts",
    dir("/l", [
      dir(`/l/${LONG_ASCII}`, [node(`/l/${LONG_ASCII}/${LONG_EMOJI}`, 600)]),
      dir(`/l/${LONG_ACCENTS}`, [node(`/l/${LONG_ACCENTS}/${LONG_CJK}`, 300)]),
      node(`/l/${LONG_EMOJI}`, 200, [], { unreadable: true, is_dir: true }),
    ]),
  ],
];

/** Chart boxes from the page's layouts: 1440×900, 1100×760, 880×600, and a cramped one. */
const BOXES: Array<[number, number]> = [
  [640, 760],
  [480, 620],
  [380, 470],
  [150, 150],
];

const CASES = TREES.flatMap(([name, tree]) =>
  BOXES.map(([w, h]) => [`${name}, ${w}×${h}`, tree, w, h] as const),
);

/** Whether a point lies in a segment: between its radii and within its sweep. */
function inSegment(s: Segment, cx: number, cy: number, x: number, y: number): boolean {
  const d = Math.hypot(x - cx, y - cy);
  let a = Math.atan2(y - cy, x - cx);
  while (a < s.start) a += 2 * Math.PI;
  return s.inner <= d && d <= s.outer && a <= s.end;
}

/** Points every half pixel around a box's edge: checked one by one, with no geometry shared. */
function edge(b: Box): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  for (let x = b.x0; x <= b.x1; x += 0.5) out.push([x, b.y0], [x, b.y1]);
  for (let y = b.y0; y <= b.y1; y += 0.5) out.push([b.x0, y], [b.x1, y]);
  out.push([b.x1, b.y1]);
  return out;
}

function overlap(a: Box, b: Box): boolean {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

function labelsOf(tree: SubNode, w: number, h: number): { labels: Label[]; segs: Segment[] } {
  const segs = layout(tree, w, h);
  return { labels: labelLayout(segs, rings(w, h), measure), segs };
}

describe("labels on the map", () => {
  it.each(CASES)("%s: inside their segment, apart, and holding their text", (_, tree, w, h) => {
    const g = rings(w, h);
    const { labels } = labelsOf(tree, w, h);
    for (const l of labels) {
      const grown = {
        x0: l.box.x0 - LABEL_MARGIN + 0.01,
        y0: l.box.y0 - LABEL_MARGIN + 0.01,
        x1: l.box.x1 + LABEL_MARGIN - 0.01,
        y1: l.box.y1 + LABEL_MARGIN - 0.01,
      };
      const outside = edge(grown).filter(([x, y]) => !inSegment(l.segment, g.cx, g.cy, x, y));
      expect(outside, l.segment.node.path).toEqual([]);
      // Clear of the centre disc, where the view's name and size are written.
      expect(Math.hypot(l.box.x0 - g.cx, l.box.y0 - g.cy)).toBeGreaterThan(g.disc);
      for (const line of l.lines) {
        expect(line.x).toBeGreaterThanOrEqual(l.box.x0 - 1e-9);
        expect(line.x + measure(line.text, line.font)).toBeLessThanOrEqual(l.box.x1 + 1e-9);
        expect(line.y).toBeGreaterThan(l.box.y0);
        expect(line.y).toBeLessThan(l.box.y1);
      }
      if (l.mark) {
        expect(l.mark.x).toBeGreaterThanOrEqual(l.box.x0 - 1e-9);
        expect(l.mark.y).toBeGreaterThanOrEqual(l.box.y0 - 1e-9);
      }
    }
    for (const [i, a] of labels.entries())
      for (const b of labels.slice(i + 1)) {
        expect(overlap(a.box, b.box), `${a.segment.node.path} / ${b.segment.node.path}`).toBe(
          false,
        );
      }
  });

  it.each(CASES)("%s: names whole or cut at a character, with a mark by tier", (_, tree, w, h) => {
    for (const l of labelsOf(tree, w, h).labels) {
      const n = l.segment.node;
      const [name] = l.lines;
      // A folder's files shown together and a folder not read have no tier: no mark.
      expect(l.mark !== null, n.path).toBe(!n.loose && !n.unreadable);
      if (!name) continue;
      expect(name.font).toBe(NAME_FONT);
      if (name.text !== n.name) {
        expect(name.text.endsWith("…")).toBe(true);
        const kept = name.text.slice(0, -1);
        expect(n.name.startsWith(kept)).toBe(true);
        expect(Array.from(kept).length).toBeGreaterThanOrEqual(4);
        expect(n.loose, "a folder's files shown together are never cut").toBe(false);
        // No half of a surrogate pair is left at the cut.
        expect(kept).toMatch(/^(?:[^\ud800-\udfff]|[\ud800-\udbff][\udc00-\udfff])*$/u);
      }
    }
  });

  it("labels what has room: names and sizes on big segments, nothing on slivers", () => {
    const [, home] = TREES[0];
    const { labels } = labelsOf(home, 640, 760);
    const text = (path: string) =>
      labels.find((l) => l.segment.node.path === path)?.lines.map((l) => l.text);
    expect(text("/h/.cache")).toEqual([".cache", "600 MB"]);
    expect(text("/h/.cache/pip")).toEqual(["pip", "400 MB"]);
    expect(text("/h/Documents")).toEqual(["Documents", "300 MB"]);
    expect(text("/h/\u0000")).toEqual(["12 files", "100 MB"]);
    // Where the ring is thinner, the name is cut to what fits rather than dropped.
    const small = labelsOf(home, 380, 470).labels.find(
      (l) => l.segment.node.path === "/h/Documents",
    );
    expect(small?.lines[0].text).toMatch(/^Docum?…$/);
    const [, tiny] = TREES[1];
    const tinyLabels = labelsOf(tiny, 480, 620).labels.map((l) => l.segment.node.path);
    expect(tinyLabels).toContain("/t/big");
    expect(tinyLabels).not.toContain("/t/s0");
    // A 255-byte name is cut to its segment rather than dropped.
    const [, long] = TREES[4];
    const first = labelsOf(long, 480, 620).labels.find((l) => l.segment.node.name === LONG_ASCII);
    expect(first?.lines[0].text).toMatch(/^x{4,}…$/);
  });

  it("draws the mark alone where no name fits, and nothing where not even that does", () => {
    // 40 slivers of 9° each: about 20 px across on the inner ring.
    const forty = dir(
      "/s",
      Array.from({ length: 40 }, (_, i) => node(`/s/folder-${i}`, 1000)),
    );
    const segs = layout(forty, 480, 620);
    const labels = labelLayout(segs, rings(480, 620), measure);
    const inner = labels.filter((l) => l.segment.inner < 200);
    expect(inner.length).toBeGreaterThan(0);
    expect(inner.every((l) => l.lines.length === 0 && l.mark !== null)).toBe(true);
    expect(labelLayout(layout(forty, 150, 150), rings(150, 150), measure)).toEqual([]);
  });
});

describe("boxInSegment", () => {
  // A deterministic stream of boxes thrown at segments of every sweep and ring, checked against
  // the half-pixel walk round each box's edge.
  let seed = 7;
  const random = () => {
    seed = (seed * 48271) % 2147483647;
    return seed / 2147483647;
  };
  const g = rings(600, 600);
  const cases = Array.from({ length: 400 }, () => {
    const start = -Math.PI / 2 + random() * 2 * Math.PI;
    const sweep = [0.05, 0.4, 1.5, 3.3, 2 * Math.PI][Math.floor(random() * 5)];
    const outerRing = random() < 0.5;
    const s = {
      start,
      end: start + sweep,
      inner: outerRing ? g.outerFrom : g.innerFrom,
      outer: outerRing ? g.outerTo : g.innerTo,
      node: node("/x", 1),
    };
    const mid = start + sweep * random();
    const r = s.inner + (s.outer - s.inner) * random();
    const [w, h] = [2 + random() * 80, 2 + random() * 40];
    const x = g.cx + Math.cos(mid) * r - w / 2;
    const y = g.cy + Math.sin(mid) * r - h / 2;
    return { s, box: { x0: x, y0: y, x1: x + w, y1: y + h } };
  });

  it("agrees with a walk round the box's edge", () => {
    const wrong = cases.filter(({ s, box }) => {
      const walked = edge(box).every(([x, y]) => inSegment(s, g.cx, g.cy, x, y));
      return boxInSegment(box, s, g) !== walked;
    });
    // A box whose edge grazes a border within the walk's half pixel may go either way.
    const real = wrong.filter(({ s, box }) => {
      const shrunk = { x0: box.x0 + 0.6, y0: box.y0 + 0.6, x1: box.x1 - 0.6, y1: box.y1 - 0.6 };
      const grown = { x0: box.x0 - 0.6, y0: box.y0 - 0.6, x1: box.x1 + 0.6, y1: box.y1 + 0.6 };
      return boxInSegment(shrunk, s, g) === boxInSegment(grown, s, g);
    });
    expect(real).toEqual([]);
    expect(cases.some(({ s, box }) => boxInSegment(box, s, g))).toBe(true);
    expect(cases.some(({ s, box }) => !boxInSegment(box, s, g))).toBe(true);
  });
});
