import { describe, expect, it } from "vitest";
import {
  NO_CLICK,
  clickAction,
  hitTest,
  isOuter,
  layout,
  rings,
  segmentOpacity,
  type Segment,
} from "../src/sunburst/geometry";
import { node } from "./fixtures";

const W = 800;
const H = 600;
const g = rings(W, H); // R = 292 about (400, 300)
const TAU = 2 * Math.PI;
const TOP = -Math.PI / 2;

/** The point at `angle` (canvas angle, clockwise from three o'clock) and distance d from the centre. */
function at(angle: number, d: number): [number, number] {
  return [g.cx + d * Math.cos(angle), g.cy + d * Math.sin(angle)];
}

const paths = (segs: Segment[]) => segs.map((s) => s.node.path);

describe("rings", () => {
  it("sizes the chart from the smaller side", () => {
    expect(g).toMatchObject({ cx: 400, cy: 300, r: 292 });
    expect(g.disc).toBeCloseTo(0.38 * 292);
    expect(g.innerFrom).toBeCloseTo(0.42 * 292);
    expect(g.outerFrom - g.innerTo).toBeCloseTo(4);
    expect(g.outerTo).toBe(292);
  });
});

describe("layout", () => {
  // 1000 bytes: A takes half (its children a1, a tiny a2, a3), B is too thin to draw, C a quarter.
  const tinyChild = (0.0079 / TAU) * 1000; // just under 0.008 rad of the whole circle
  const view = node("/r", 1000, [
    node("/r/A", 500, [
      node("/r/A/a1", 250),
      node("/r/A/a2", (0.0079 / Math.PI) * 500),
      node("/r/A/a3", 200),
    ]),
    node("/r/B", tinyChild, [node("/r/B/b1", tinyChild)]),
    node("/r/C", 250),
  ]);
  const segs = layout(view, W, H);

  it("lists each child followed by its own children, skipping thin ones", () => {
    // What the children leave of a folder is its own space, drawn last: the ring is full.
    expect(paths(segs)).toEqual([
      "/r/A",
      "/r/A/a1",
      "/r/A/a3",
      "/r/A/\u0000\u0000\u0000",
      "/r/C",
      "/r/\u0000\u0000\u0000",
    ]);
  });

  it("puts children on the inner ring and grandchildren on the outer ring", () => {
    const [a, a1] = segs;
    expect([a.inner, a.outer]).toEqual([g.innerFrom, g.innerTo]);
    expect([a1.inner, a1.outer]).toEqual([g.outerFrom, g.outerTo]);
  });

  it("starts at twelve o'clock with angles proportional to size", () => {
    const [a, a1] = segs;
    expect(a.start).toBe(TOP);
    expect(a.end).toBeCloseTo(TOP + Math.PI);
    expect(a1.start).toBe(TOP);
    expect(a1.end).toBeCloseTo(TOP + Math.PI / 2);
  });

  it("lets a thin item keep its angle, leaving a gap", () => {
    const [a1, a3, c] = ["/r/A/a1", "/r/A/a3", "/r/C"].map((p) =>
      segs.find((s) => s.node.path === p)!,
    );
    expect(a3.start).toBeCloseTo(a1.end + 0.0079);
    expect(c.start).toBeCloseTo(TOP + Math.PI + 0.0079);
    expect(c.end).toBeCloseTo(c.start + Math.PI / 2);
  });

  it("draws a sweep of 0.008 rad and more, not less", () => {
    const edge = (sweep: number) =>
      layout(node("/r", 1000, [node("/r/x", (sweep / TAU) * 1000)]), W, H).filter(
        (s) => s.node.path === "/r/x",
      ).length;
    expect(edge(0.00801)).toBe(1);
    expect(edge(0.00799)).toBe(0);
  });

  it("draws nothing for an empty view and keeps a zero-size parent from dividing by zero", () => {
    expect(layout(node("/r", 0, [node("/r/x", 0)]), W, H)).toEqual([]);
    expect(layout(node("/r", 0, []), W, H)).toEqual([]);
    // A child of size 0 gets no sweep; the folder's own 10 bytes take the whole ring.
    const zeroParent = node("/r", 10, [node("/r/d", 0, [node("/r/d/e", 0)], { is_dir: true })]);
    expect(paths(layout(zeroParent, W, H))).toEqual(["/r/\u0000\u0000\u0000"]);
  });
});

describe("a full ring", () => {
  const end = (segs: Segment[], inner: boolean) =>
    Math.max(...segs.filter((s) => isOuter(s, W, H) !== inner).map((s) => s.end));
  const sweepOf = (segs: Segment[], path: string) => {
    const s = segs.find((x) => x.node.path === path)!;
    return s.end - s.start;
  };
  it.each([
    // [what, view, the paths drawn on the inner ring after the children]
    [
      "the summed smaller items after the children",
      node("/r", 1000, [node("/r/a", 600, [], { is_dir: true })], {
        truncated_count: 3,
        truncated_size: 400,
      }),
      ["/r/\u0000\u0000"],
    ],
    [
      "the folder's own space after what it sums up",
      node("/r", 1000, [node("/r/a", 600)], { truncated_count: 1, truncated_size: 300 }),
      ["/r/\u0000\u0000", "/r/\u0000\u0000\u0000"],
    ],
    [
      // hard links that two children share count in each: their arcs are shares of the sum
      "children that hold more than the folder",
      node("/r", 1000, [node("/r/a", 700), node("/r/b", 700)]),
      [],
    ],
  ])("closes with %s", (_, view, extra) => {
    const segs = layout(view, W, H);
    const inner = segs.filter((s) => !isOuter(s, W, H));
    expect(inner.map((s) => s.node.path)).toEqual([...view.children.map((c) => c.path), ...extra]);
    expect(inner[0].start).toBe(TOP);
    expect(end(segs, true)).toBeCloseTo(TOP + TAU);
    for (const [a, b] of inner.slice(1).map((s, i) => [inner[i], s])) expect(b.start).toBe(a.end);
  });

  it("fills a child's sweep with its children, its summed rest and its own space", () => {
    const view = node("/r", 1000, [
      node("/r/a", 1000, [node("/r/a/x", 500)], { truncated_count: 2, truncated_size: 300 }),
    ]);
    const segs = layout(view, W, H);
    expect(paths(segs)).toEqual(["/r/a", "/r/a/x", "/r/a/\u0000\u0000", "/r/a/\u0000\u0000\u0000"]);
    expect(end(segs, false)).toBeCloseTo(TOP + TAU);
    expect(sweepOf(segs, "/r/a/\u0000\u0000")).toBeCloseTo(0.3 * TAU);
    // Drawn in the neutral way, as what is not an entry of its own.
    for (const s of segs.slice(2)) expect(s.node).toMatchObject({ loose: true, is_dir: false });
  });
});

describe("hitTest", () => {
  // Two halves: X on the right (twelve to six o'clock), Y on the left, each with one full-width child.
  const view = node("/r", 2, [
    node("/r/X", 1, [node("/r/X/x", 1)]),
    node("/r/Y", 1, [node("/r/Y/y", 1)]),
  ]);
  const segs = layout(view, W, H);
  const hit = (angle: number, d: number) => {
    const h = hitTest(segs, W, H, ...at(angle, d));
    return h === null ? null : h.kind === "centre" ? "centre" : h.segment.node.path;
  };
  const innerMid = (g.innerFrom + g.innerTo) / 2;
  const outerMid = (g.outerFrom + g.outerTo) / 2;

  it.each([
    ["the centre disc", 0, 0, "centre"],
    ["just inside the disc", 0, g.disc - 0.01, "centre"],
    ["the band between disc and inner ring", 0, (g.disc + g.innerFrom) / 2, null],
    ["the gap between the rings", 0, (g.innerTo + g.outerFrom) / 2, null],
    ["beyond the chart", 0, g.r + 1, null],
    ["the right half, inner ring", 0, innerMid, "/r/X"],
    ["the right half, outer ring", 0, outerMid, "/r/X/x"],
    ["the left half, inner ring", Math.PI, innerMid, "/r/Y"],
    ["just left of twelve o'clock (wraps past 3π/2)", TOP - 0.01, innerMid, "/r/Y"],
    ["exactly twelve o'clock", TOP, innerMid, "/r/X"],
    ["the shared border at six o'clock goes to the earlier segment", Math.PI / 2, innerMid, "/r/X"],
  ])("%s", (_, angle, d, expected) => {
    expect(hit(angle, d)).toBe(expected);
  });

  it("includes both radii and both angles of a segment", () => {
    const seg: Segment = { start: TOP, end: 0, inner: 150, outer: 200, node: node("/r/s", 1) };
    const on = (x: number, y: number) => hitTest([seg], W, H, x, y)?.kind ?? null;
    expect(on(400 + 200, 300)).toBe("segment"); // outer radius, end angle
    expect(on(400 + 150, 300)).toBe("segment"); // inner radius, end angle
    expect(on(400, 300 - 175)).toBe("segment"); // start angle
    expect(on(400 + 201, 300)).toBeNull();
    expect(on(400 + 149, 300)).toBeNull();
  });

  it("hits the folder's own space where its children leave room, and nothing in a corner", () => {
    const partial = layout(node("/r", 4, [node("/r/X", 1)]), W, H);
    const own = hitTest(partial, W, H, ...at(Math.PI / 2, innerMid));
    expect(own?.kind === "segment" && own.segment.node.name).toBe("Folder itself");
    expect(hitTest(partial, W, H, 2, 2)).toBeNull();
  });
});

describe("segment opacity", () => {
  const [inner, outer] = layout(node("/r", 1, [node("/r/X", 1, [node("/r/X/x", 1)])]), W, H);

  it.each([
    ["inner", false, 0.85],
    ["inner", true, 1],
    // The outer ring's tints are colours of their own, not the inner ring's faded.
    ["outer", false, 0.85],
    ["outer", true, 1],
  ] as const)("%s ring, raised %s → %d", (ring, raised, opacity) => {
    const s = ring === "inner" ? inner : outer;
    expect(isOuter(s, W, H)).toBe(ring === "outer");
    expect(segmentOpacity(raised)).toBe(opacity);
  });
});

describe("clickAction", () => {
  const dir = node("/r/d", 1, [node("/r/d/x", 1)]);
  const file = node("/r/f", 1);

  it.each([
    ["a first click selects", NO_CLICK, dir, 100, "select"],
    [
      "a second click on a folder within 449 ms drills in",
      { path: "/r/d", time: 1000 },
      dir,
      1449,
      "drill",
    ],
    ["450 ms apart it selects again", { path: "/r/d", time: 1000 }, dir, 1450, "select"],
    ["a quick second click on a file selects", { path: "/r/f", time: 1000 }, file, 1100, "select"],
    ["a quick click on another segment selects", { path: "/r/f", time: 1000 }, dir, 1100, "select"],
  ] as const)("%s", (_, last, target, now, action) => {
    expect(clickAction(last, target, now)).toBe(action);
  });
});
