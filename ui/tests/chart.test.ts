import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GROWTH_COLORS } from "../src/compare";
import { tierColors } from "../src/format";
import { SunburstChart, type ChartActions } from "../src/sunburst/chart";
import { DARK_INK, LIGHT_INK } from "../src/sunburst/colour";
import type { SubNode } from "../src/types";
import { node } from "./fixtures";

/** A 2D context that records the calls the chart makes, with the paint state at each. */
class RecordingContext {
  globalAlpha = 1;
  fillStyle = "";
  strokeStyle = "";
  lineWidth = 1;
  font = "";
  textAlign = "";
  textBaseline = "";
  log: Array<{
    op: string;
    args: unknown[];
    alpha: number;
    fill: string;
    stroke: string;
    width: number;
    font: string;
  }> = [];
  private rec(op: string, args: unknown[]) {
    const {
      globalAlpha: alpha,
      fillStyle: fill,
      strokeStyle: stroke,
      lineWidth: width,
      font,
    } = this;
    this.log.push({ op, args, alpha, fill, stroke, width, font });
  }
  setTransform(...a: unknown[]) {
    this.rec("setTransform", a);
  }
  clearRect(...a: unknown[]) {
    this.rec("clearRect", a);
  }
  beginPath() {}
  closePath() {}
  arc(...a: unknown[]) {
    this.rec("arc", a);
  }
  fill() {
    this.rec("fill", []);
  }
  stroke() {
    this.rec("stroke", []);
  }
  fillText(...a: unknown[]) {
    this.rec("fillText", a);
  }
  fillRect(...a: unknown[]) {
    this.rec("fillRect", a);
  }
  moveTo() {}
  lineTo() {}
  /** Every character as wide as 0.6 of the font's size. */
  measureText(text: string) {
    const px = Number(/(\d+)px/.exec(this.font)?.[1] ?? 10);
    return { width: Array.from(text).length * px * 0.6 };
  }
  ops(op: string) {
    return this.log.filter((e) => e.op === op);
  }
}

/** The context of the hatching's tile: takes what it is drawn with, draws nothing. */
class TileContext {
  fillStyle = "";
  strokeStyle = "";
  lineWidth = 1;
  fillRect() {}
  beginPath() {}
  moveTo() {}
  lineTo() {}
  stroke() {}
}

/**
 * The fills of the latest draw up to the centre's texts: the segments', then the centre disc's
 * (the labels and their marks come after).
 */
function ringFills(ctx: RecordingContext) {
  const start = ctx.log.map((e) => e.op).lastIndexOf("clearRect");
  const draw = ctx.log.slice(start);
  const text = draw.findIndex((e) => e.op === "fillText");
  return draw.slice(0, text < 0 ? undefined : text).filter((e) => e.op === "fill");
}

/** The fonts of the centre's three lines (the labels' are smaller). */
const CENTRE_FONTS = [
  "600 15px -apple-system, sans-serif",
  "500 13px -apple-system, sans-serif",
  "400 10px -apple-system, sans-serif",
];
const centreTexts = (ctx: RecordingContext) =>
  ctx.ops("fillText").filter((t) => CENTRE_FONTS.includes(t.font) && t.args[1] === 200);

/** The segments' outlines (the labels' ring marks are strokes too, 2 wide). */
const outlines = (ctx: RecordingContext) => ctx.ops("stroke").filter((s) => s.width !== 2);

type Handler = (e: Partial<MouseEvent>) => void;

function fakeCanvas(w: number, h: number) {
  const ctx = new RecordingContext();
  const handlers = new Map<string, Handler>();
  const canvas = {
    clientWidth: w,
    clientHeight: h,
    width: 0,
    height: 0,
    style: { cursor: "" },
    getContext: () => ctx,
    getBoundingClientRect: () => ({ left: 10, top: 20 }),
    addEventListener: (type: string, fn: Handler) => handlers.set(type, fn),
    removeEventListener: (type: string) => handlers.delete(type),
    /** Whether the canvas shows keyboard focus (`:focus-visible`). */
    keyboardFocus: false,
    matches(selector: string) {
      return selector === ":focus-visible" && this.keyboardFocus;
    },
  };
  const tooltip = {
    textContent: "",
    dataset: {} as Record<string, string>,
    style: {
      display: "none",
      left: "",
      top: "",
      vars: {} as Record<string, string>,
      setProperty(name: string, value: string) {
        this.vars[name] = value;
      },
    },
  };
  return { canvas, ctx, handlers, tooltip };
}

let cssVars: Record<string, string> = {};

beforeEach(() => {
  cssVars = {};
  vi.stubGlobal("window", { devicePixelRatio: 2 });
  vi.stubGlobal("document", { documentElement: {} });
  vi.stubGlobal("getComputedStyle", () => ({
    getPropertyValue: (name: string) => cssVars[name] ?? "",
  }));
  vi.useFakeTimers();
  vi.setSystemTime(10_000);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

// 400 × 300 box: R = 142 about (200, 150). Two halves, each with one full-width grandchild.
const view: SubNode = node("/r/a-very-long-folder-name", 2000, [
  node("/r/a-very-long-folder-name/X", 1000, [node("/r/a-very-long-folder-name/X/x", 1000)], {
    tier: "safe",
  }),
  node("/r/a-very-long-folder-name/Y", 1000, [], { tier: "caution" }),
]);
const X = view.children[0];
const Y = view.children[1];

function setup(selected: string | null = null) {
  const f = fakeCanvas(400, 300);
  const actions: ChartActions = { select: vi.fn(), drill: vi.fn(), up: vi.fn() };
  const chart = new SunburstChart(
    f.canvas as unknown as HTMLCanvasElement,
    f.tooltip as unknown as HTMLElement,
    actions,
  );
  chart.update(view, selected);
  // Client coordinates of a point given relative to the canvas box (which sits at 10, 20).
  const at = (x: number, y: number) => ({ clientX: x + 10, clientY: y + 20 });
  const draws = () => f.ctx.ops("clearRect").length;
  return { ...f, actions, chart, at, draws };
}

// Points in the box: right half inner ring, left half inner ring, outer ring on the right, the band, the centre.
const RIGHT_INNER = [200 + 80, 150] as const;
const LEFT_INNER = [200 - 80, 150] as const;
const RIGHT_OUTER = [200 + 125, 150] as const;
const BAND = [200 + 0.4 * 142, 150] as const;
const CENTRE = [200, 150] as const;

describe("drawing", () => {
  it("backs the canvas with device pixels and draws in CSS pixels", () => {
    const { canvas, ctx } = setup();
    expect([canvas.width, canvas.height]).toEqual([800, 600]);
    expect(ctx.ops("setTransform")[0].args).toEqual([2, 0, 0, 2, 0, 0]);
    expect(ctx.ops("clearRect")[0].args).toEqual([0, 0, 400, 300]);
  });

  it("fills segments in their ring's colours and outlines them in the surface colour", () => {
    cssVars = { "--map-unknown-outer": "#bab8b2" };
    const { ctx } = setup();
    // X, x (the outer ring's tint of its tier), Y, then the centre disc.
    expect(ringFills(ctx).map((f) => [f.fill, f.alpha])).toEqual([
      [tierColors.safe, 0.85],
      ["#bab8b2", 0.85],
      [tierColors.caution, 0.85],
      ["#fff", 1],
    ]);
    expect(outlines(ctx).map((s) => [s.stroke, s.width, s.alpha])).toEqual([
      ["#fff", 1.5, 1],
      ["#fff", 1.5, 1],
      ["#fff", 1.5, 1],
    ]);
  });

  it("fills a folder's files in the neutral colour and an unreadable folder hatched", () => {
    const drawn = (createPattern: boolean) => {
      const f = fakeCanvas(400, 300);
      const made: unknown[] = [];
      const tile = { width: 0, height: 0, getContext: () => new TileContext() };
      vi.stubGlobal("document", { documentElement: {}, createElement: () => tile });
      if (createPattern)
        Object.assign(f.ctx, {
          createPattern: (image: unknown, repeat: string) => {
            made.push([image, repeat]);
            return { pattern: made.length };
          },
        });
      const chart = new SunburstChart(f.canvas as never, f.tooltip as never, {
        select() {},
        drill() {},
        up() {},
      });
      const mixed = node("/r", 3000, [
        node("/r/closed", 1000, [], { is_dir: true, unreadable: true, rule_name: "x" }),
        node("/r/\u0000", 1000, [], { name: "4 files", loose: true }),
        node("/r/open", 1000, [], { is_dir: true }),
      ]);
      chart.update(mixed, null);
      chart.update(mixed, "/r/open"); // drawn again: the pattern is made once
      return { fills: f.ctx.ops("fill").map((e) => e.fill), made, tile };
    };
    const { fills, made, tile } = drawn(true);
    // The open folder's own space is drawn under it, neutral too.
    expect(fills.slice(0, 5)).toEqual([{ pattern: 1 }, "#c9c7bf", "#a8a69e", "#c9c7bf", "#fff"]);
    expect(made).toEqual([[tile, "repeat"]]);
    expect([tile.width, tile.height]).toEqual([8, 8]);
    // The colours of the scheme in force; without patterns, the unknown tier's plain colour.
    cssVars = { "--loose-fill": "#5f5e59" };
    expect(drawn(false).fills.slice(0, 2)).toEqual(["#a8a69e", "#5f5e59"]);
  });

  it("outlines the selected segment a second time and raises it", () => {
    cssVars = { "--surface-2": "#30302e", "--text-primary": "#f0efeb", "--text-muted": "#888780" };
    const { ctx } = setup(X.children[0].path);
    expect(ringFills(ctx)[1].alpha).toBe(1);
    expect(outlines(ctx).map((s) => s.stroke)).toEqual([
      "#30302e",
      "#30302e",
      "#f0efeb",
      "#30302e",
    ]);
  });

  it("writes the view's cut name, its size and the hint around the centre", () => {
    const { ctx } = setup();
    expect(centreTexts(ctx).map((t) => [t.args, t.font, t.fill])).toEqual([
      [["a-very-long-folde…", 200, 144], "600 15px -apple-system, sans-serif", "#1c1c1a"],
      [["2 KB", 200, 164], "500 13px -apple-system, sans-serif", "#6b6a65"],
      [["click center to go up", 200, 182], "400 10px -apple-system, sans-serif", "#6b6a65"],
    ]);
  });

  it("draws only the centre for an empty view", () => {
    const f = fakeCanvas(400, 300);
    const chart = new SunburstChart(f.canvas as never, f.tooltip as never, {
      select() {},
      drill() {},
      up() {},
    });
    chart.update(node("/r", 0, []), null);
    expect(f.ctx.ops("fill")).toHaveLength(1);
    expect(f.ctx.ops("fillText")[1].args[0]).toBe("0 B");
  });

  it("draws nothing and hits nothing in a box too small for a chart", () => {
    const f = fakeCanvas(12, 12);
    const actions = { select: vi.fn(), drill: vi.fn(), up: vi.fn() };
    const chart = new SunburstChart(f.canvas as never, f.tooltip as never, actions);
    chart.update(view, null);
    expect(f.ctx.ops("arc")).toEqual([]);
    f.handlers.get("click")!({ clientX: 16, clientY: 26 });
    expect(actions.select).not.toHaveBeenCalled();
  });

  it("redraws only when the view or the selection changes", () => {
    const { chart, draws } = setup();
    chart.update(view, null);
    expect(draws()).toBe(1);
    chart.update(view, X.path);
    expect(draws()).toBe(2);
  });
});

describe("labels", () => {
  /** The labels' texts of the latest draw with their ink: what follows the centre's texts. */
  const labelTexts = (ctx: RecordingContext) => {
    const start = ctx.log.map((e) => e.op).lastIndexOf("clearRect");
    return ctx.log
      .slice(start)
      .filter((e) => e.op === "fillText" && !(CENTRE_FONTS.includes(e.font) && e.args[1] === 200))
      .map((e) => [e.args[0], e.fill]);
  };

  it("names each segment with its size, in the ink that reads on its fill, beside its mark", () => {
    const { ctx } = setup();
    expect(labelTexts(ctx)).toEqual([
      ["X", DARK_INK],
      ["1 KB", DARK_INK],
      ["x", DARK_INK],
      ["1 KB", DARK_INK],
      ["Y", DARK_INK],
      ["1 KB", DARK_INK],
    ]);
    // Each label's mark: safe a disc (an arc filled), unknown a ring (an arc stroked 2 wide).
    const start = ctx.log.map((e) => e.op).lastIndexOf("clearRect");
    const after = ctx.log
      .slice(start)
      .slice(ctx.log.slice(start).findIndex((e) => e.op === "fillText"));
    expect(after.filter((e) => e.op === "fill" && e.fill === DARK_INK)).toHaveLength(2);
    expect(
      after.filter((e) => e.op === "stroke" && e.stroke === DARK_INK && e.width === 2),
    ).toHaveLength(1);
  });

  it("writes white on the dark scheme's deep outer tints", () => {
    cssVars = {
      "--surface-0": "#1f1e1c",
      "--surface-2": "#30302e",
      "--map-unknown-outer": "#6b6862",
    };
    const { ctx } = setup();
    expect(labelTexts(ctx).slice(2, 4)).toEqual([
      ["x", LIGHT_INK],
      ["1 KB", LIGHT_INK],
    ]);
  });

  it("writes an unreadable folder's name on a plate over its stripes, with no mark", () => {
    cssVars = { "--text-primary": "#f0efeb", "--surface-2": "#30302e" };
    const f = fakeCanvas(400, 300);
    const chart = new SunburstChart(f.canvas as never, f.tooltip as never, {
      select() {},
      drill() {},
      up() {},
    });
    chart.update(
      node("/r", 1000, [node("/r/closed", 1000, [], { is_dir: true, unreadable: true })]),
      null,
    );
    const start = f.ctx.log.findIndex((e) => e.op === "fillText" && e.args[0] === "closed");
    expect(f.ctx.log[start - 1]).toMatchObject({ op: "fillRect", fill: "#30302e" });
    expect(f.ctx.log[start].fill).toBe("#f0efeb");
    expect(f.ctx.log.filter((e) => e.op === "fill" && e.fill === "#f0efeb")).toEqual([]);
  });
});

describe("pointer", () => {
  it("redraws when the hovered segment changes, not while moving within one", () => {
    const { handlers, at, draws, ctx } = setup();
    handlers.get("mousemove")!(at(...RIGHT_INNER));
    expect(draws()).toBe(2);
    expect(ringFills(ctx)[0].alpha).toBe(1); // X raised in the latest draw
    handlers.get("mousemove")!(at(RIGHT_INNER[0] + 5, RIGHT_INNER[1] + 5));
    expect(draws()).toBe(2);
    handlers.get("mousemove")!(at(...LEFT_INNER));
    expect(draws()).toBe(3);
  });

  it("shows the tooltip beside the pointer over a segment only", () => {
    const { handlers, at, tooltip, canvas } = setup();
    handlers.get("mousemove")!(at(...RIGHT_OUTER));
    expect(tooltip).toMatchObject({
      // Its whole name, its size and its part of the folder it lies in.
      textContent: "x · 1 KB · 100%",
      style: { display: "block", left: "339px", top: "164px" },
    });
    expect(canvas.style.cursor).toBe("pointer");
    handlers.get("mousemove")!(at(...BAND));
    expect(tooltip.style.display).toBe("none");
    expect(canvas.style.cursor).toBe("default");
    // The centre cuts the view's long name short: pointing at it shows the name whole.
    handlers.get("mousemove")!(at(...CENTRE));
    expect(tooltip).toMatchObject({
      textContent: "a-very-long-folder-name",
      style: { display: "block" },
    });
    expect(canvas.style.cursor).toBe("pointer");
  });

  it("shows no tooltip at the centre of a view whose name shows whole", () => {
    const f = setup();
    f.chart.update(node("/r/short", 2000, view.children), null);
    f.handlers.get("mousemove")!(f.at(...CENTRE));
    expect(f.tooltip.style.display).toBe("none");
  });

  it("forgets the hover, hides the tooltip and redraws when the pointer leaves", () => {
    const { handlers, at, tooltip, draws } = setup();
    handlers.get("mousemove")!(at(...RIGHT_INNER));
    handlers.get("mouseleave")!({});
    expect(tooltip.style.display).toBe("none");
    expect(draws()).toBe(3);
  });

  it("selects on a click, drills on a quick second click on a folder, goes up from the centre", () => {
    const { handlers, at, actions } = setup();
    const click = (p: readonly [number, number]) => handlers.get("click")!(at(...p));
    click(RIGHT_INNER);
    vi.advanceTimersByTime(449);
    click(RIGHT_INNER);
    expect(actions.select).toHaveBeenCalledWith(X);
    expect(actions.drill).toHaveBeenCalledWith(X);
    vi.advanceTimersByTime(450);
    click(RIGHT_INNER);
    expect(actions.select).toHaveBeenCalledTimes(2);
    click(LEFT_INNER); // Y is a file: quick clicks always select
    click(LEFT_INNER);
    expect(actions.select).toHaveBeenLastCalledWith(Y);
    expect(actions.drill).toHaveBeenCalledTimes(1);
    click(BAND);
    expect(actions.select).toHaveBeenCalledTimes(4);
    click(CENTRE);
    expect(actions.up).toHaveBeenCalledTimes(1);
  });
});

describe("linked with the list", () => {
  it("tells what the pointer is on as it changes, and nothing once it leaves", () => {
    const f = setup();
    const point = vi.fn();
    f.chart.actions = { ...f.actions, point };
    f.handlers.get("mousemove")!(f.at(...RIGHT_INNER));
    f.handlers.get("mousemove")!(f.at(RIGHT_INNER[0] + 5, RIGHT_INNER[1] + 5));
    f.handlers.get("mousemove")!(f.at(...RIGHT_OUTER));
    f.handlers.get("mousemove")!(f.at(...BAND));
    f.handlers.get("mouseleave")!({});
    expect(point.mock.calls).toEqual([[X.path], [X.children[0].path], [null], [null]]);
  });

  it("raises and outlines the item pointed at in the list, with its tooltip", () => {
    cssVars = { "--text-primary": "#1c1c1a" };
    const f = setup();
    f.chart.update(view, null, { pointed: X.path });
    // X and what lies in it raised, Y not; then the centre disc.
    expect(
      ringFills(f.ctx)
        .slice(0, 3)
        .map((o) => o.alpha),
    ).toEqual([1, 1, 0.85]);
    const outlines = f.ctx.ops("stroke").filter((o) => o.width === 2.5);
    expect(outlines.map((o) => o.stroke)).toEqual(["#1c1c1a"]);
    expect(f.tooltip).toMatchObject({ textContent: "X · 1 KB · 50%", style: { display: "block" } });

    f.chart.update(view, null, { pointed: null });
    expect(f.tooltip.style.display).toBe("none");
    expect(
      ringFills(f.ctx)
        .slice(0, 3)
        .map((o) => o.alpha),
    ).toEqual([0.85, 0.85, 0.85]);
  });

  it("leaves the outline to its own pointer while the pointer is on the chart", () => {
    const f = setup();
    f.handlers.get("mousemove")!(f.at(...LEFT_INNER));
    f.chart.update(view, null, { pointed: Y.path });
    expect(f.ctx.ops("stroke").filter((o) => o.width === 2.5)).toEqual([]);
    expect(f.tooltip.textContent).toBe("Y · 1 KB · 50%");
  });
});

describe("R", () => {
  it.each([
    [X.path, X],
    [Y.path, Y],
  ])("on %s asks to scan its item again", (cursor, target) => {
    const f = setup();
    const refresh = vi.fn();
    f.chart.actions = { ...f.actions, refresh };
    f.chart.update(view, null, { cursor });
    const e = { key: "r", preventDefault: vi.fn() };
    f.handlers.get("keydown")!(e as never);
    expect(refresh.mock.calls).toEqual([[target]]);
    expect(e.preventDefault).toHaveBeenCalled();
  });
});

/** A ResizeObserver and media queries the test can fire. */
function fakeWatchers() {
  const observers: Array<{ fire(size?: [number, number]): void; options: unknown; gone: boolean }> =
    [];
  class Observer {
    constructor(private readonly fn: (entries: unknown[]) => void) {}
    observe(_: unknown, options?: { box?: string }) {
      const me = {
        options,
        gone: false,
        fire: (size?: [number, number]) =>
          this.fn([
            {
              devicePixelContentBoxSize: size
                ? [{ inlineSize: size[0], blockSize: size[1] }]
                : undefined,
            },
          ]),
      };
      observers.push(me);
      this.me = me;
    }
    private me: { gone: boolean } | null = null;
    disconnect() {
      if (this.me) this.me.gone = true;
    }
  }
  const queries = new Map<string, Set<() => void>>();
  vi.stubGlobal("ResizeObserver", Observer);
  vi.stubGlobal("window", {
    devicePixelRatio: 2,
    matchMedia: (q: string) => ({
      addEventListener: (_: string, fn: () => void) => {
        if (!queries.has(q)) queries.set(q, new Set());
        queries.get(q)!.add(fn);
      },
      removeEventListener: (_: string, fn: () => void) => queries.get(q)?.delete(fn),
    }),
  });
  const flip = (q: string) => [...(queries.get(q) ?? [])].forEach((fn) => fn());
  const watched = () => [...queries].filter(([, fns]) => fns.size > 0).map(([q]) => q);
  return { observers, flip, watched };
}

describe("redrawing by itself", () => {
  it("redraws at the new size when the box changes, in exact device pixels", () => {
    const w = fakeWatchers();
    const { canvas, ctx, draws } = setup();
    canvas.clientWidth = 300;
    canvas.clientHeight = 301;
    w.observers[0].fire([601, 602]);
    expect(draws()).toBe(2);
    expect([canvas.width, canvas.height]).toEqual([601, 602]);
    // One CSS pixel is as many device pixels across as down: the chart stays round.
    expect(ctx.ops("setTransform").at(-1)!.args).toEqual([601 / 300, 0, 0, 602 / 301, 0, 0]);
    expect(w.observers[0].options).toEqual({ box: "device-pixel-content-box" });
    // Where the engine reports no device pixels, the ratio stands in.
    w.observers[0].fire();
    expect([canvas.width, canvas.height]).toEqual([600, 602]);
  });

  it("redraws in the new colours when the scheme flips, untouched", () => {
    const w = fakeWatchers();
    const { ctx, draws } = setup();
    cssVars = { "--surface-2": "#30302e" };
    w.flip("(prefers-color-scheme: dark)");
    expect(draws()).toBe(2);
    expect(ringFills(ctx).at(-1)!.fill).toBe("#30302e");
  });

  it("follows the pixel ratio from one value to the next", () => {
    const w = fakeWatchers();
    const { draws } = setup();
    expect(w.watched()).toContain("(resolution: 2dppx)");
    (window as { devicePixelRatio: number }).devicePixelRatio = 1.5;
    w.flip("(resolution: 2dppx)");
    expect(draws()).toBe(2);
    expect(w.watched()).toContain("(resolution: 1.5dppx)");
    expect(w.watched()).not.toContain("(resolution: 2dppx)");
  });

  it("stops watching when destroyed", () => {
    const w = fakeWatchers();
    const { chart } = setup();
    chart.destroy();
    expect(w.watched()).toEqual([]);
    expect(w.observers.every((o) => o.gone)).toBe(true);
  });
});

describe("at the scan root", () => {
  it("neither says nor shows that the centre goes up", () => {
    const { chart, ctx, handlers, at, canvas } = setup();
    chart.update(view, null, { canGoUp: false });
    expect(
      centreTexts(ctx)
        .slice(-2)
        .map((t) => t.args[0]),
    ).toEqual(["a-very-long-folde…", "2 KB"]);
    handlers.get("mousemove")!(at(...CENTRE));
    expect(canvas.style.cursor).toBe("default");
  });
});

describe("keys", () => {
  function keyed(cursor: string | null) {
    const f = setup();
    f.chart.update(view, null, { cursor });
    const press = (key: string) => {
      const e = { key, preventDefault: vi.fn() };
      f.handlers.get("keydown")!(e as never);
      return e.preventDefault.mock.calls.length > 0;
    };
    return { ...f, press, clean: vi.fn() };
  }

  // [segment with the keyboard's attention, key, action and its node]
  it.each([
    [null, "ArrowDown", "select", "X"],
    ["X", "ArrowDown", "select", "Y"],
    ["Y", "ArrowUp", "select", "X"],
    ["Y", "Home", "select", "X"],
    [null, "End", "select", "Y"],
    ["X", "Enter", "drill", "X"],
    ["X", "ArrowRight", "drill", "X"],
    ["Y", "Enter", "select", "Y"], // a file opens nothing
    ["X", "Backspace", "up", null],
    ["X", "ArrowLeft", "up", null],
  ] as const)("on %s, %s → %s %s", (cursor, key, action, name) => {
    const { press, actions } = keyed(cursor && `${view.path}/${cursor}`);
    expect(press(key)).toBe(true);
    const all = ["select", "drill", "up"] as const;
    for (const a of all) {
      const calls = (actions[a] as ReturnType<typeof vi.fn>).mock.calls;
      if (a !== action) expect(calls, a).toEqual([]);
      else if (name) expect(calls).toEqual([[name === "X" ? X : Y]]);
      else expect(calls).toEqual([[]]);
    }
  });

  it("asks to clean with Delete and leaves other keys to the browser", () => {
    const f = setup();
    const clean = vi.fn();
    f.chart.actions = { ...f.actions, clean };
    f.chart.update(view, null, { cursor: Y.path });
    const e = { key: "Delete", preventDefault: vi.fn() };
    f.handlers.get("keydown")!(e as never);
    expect(clean).toHaveBeenCalledWith(Y);
    const tab = { key: "Tab", preventDefault: vi.fn() };
    f.handlers.get("keydown")!(tab as never);
    expect(tab.preventDefault).not.toHaveBeenCalled();
  });

  it("rings the keyboard's segment, shows its tooltip and says what it is while focused", () => {
    cssVars = { "--focus": "#185fa5" };
    const f = fakeCanvas(400, 300);
    const live = { textContent: "" };
    const chart = new SunburstChart(
      f.canvas as never,
      f.tooltip as never,
      { select() {}, drill() {}, up() {} },
      live as never,
    );
    chart.update(view, null, { cursor: Y.path });
    expect(f.ctx.ops("stroke").map((s) => s.stroke)).not.toContain("#185fa5");
    f.canvas.keyboardFocus = true;
    f.handlers.get("focus")!({});
    const ring = f.ctx.ops("stroke").filter((s) => s.stroke === "#185fa5");
    expect(ring.map((s) => s.width)).toEqual([3]);
    expect(live.textContent).toBe("Y, 1 KB, 50%, Caution, 2 of 2");
    expect(f.tooltip).toMatchObject({
      textContent: "Y · 1 KB · 50%",
      dataset: { tier: "caution" },
      style: { display: "block", vars: { "--mark": tierColors.caution } },
    });
    f.canvas.keyboardFocus = false;
    f.handlers.get("blur")!({});
    expect(live.textContent).toBe("");
    expect(f.tooltip.style.display).toBe("none");
  });
});

describe("while compared with a stored scan", () => {
  // X grew from 200 to all of its 1000 (40% of the view), Y shrank by 1 of 2000 bytes (0.05%),
  // X's x was not stored then (under the threshold of 100 bytes, or absent).
  const compared: SubNode = {
    ...view,
    children: [
      { ...X, was: 200, children: [{ ...X.children[0], was: null }] },
      { ...Y, was: 1001 },
    ],
  };

  it("colours each segment by its change against the folder shown, its tier no longer", () => {
    const { ctx, chart, draws } = setup();
    const before = draws();
    chart.update(compared, null, { threshold: 100 });
    expect(draws()).toBe(before + 1);
    const fills = ringFills(ctx).map((f) => f.fill);
    // X: +800 of 2000; x: at least 1000 − 100 more; Y: about the same.
    expect(fills).toEqual([
      GROWTH_COLORS.grew[2],
      GROWTH_COLORS.grew[2],
      GROWTH_COLORS.same,
      "#fff",
    ]);
    // Ending the comparison draws the tiers again.
    chart.update(compared, null, { threshold: null });
    expect(draws()).toBe(before + 2);
    expect(
      ringFills(ctx)
        .slice(0, 3)
        .map((f) => f.fill),
    ).toEqual([tierColors.safe, tierColors.unknown, tierColors.caution]);
  });

  it("adds the change to the tooltip", () => {
    const { handlers, at, tooltip, chart } = setup();
    chart.update(compared, null, { threshold: 100 });
    handlers.get("mousemove")!(at(...RIGHT_INNER));
    expect(tooltip.textContent).toBe("X · 1 KB · 50% · +800 B");
    handlers.get("mousemove")!(at(...RIGHT_OUTER));
    expect(tooltip.textContent).toBe("x · 1 KB · 100% · new or under 100 B");
  });
});
