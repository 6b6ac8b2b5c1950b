// Canvas drawing, pointer and keyboard handling of the disk map. Geometry lives in
// geometry.ts; this class owns the canvas, the tooltip and what is remembered
// between draws (segments, hovered path, last click). It redraws itself when its
// box, the pixel ratio or the colour scheme changes.
import { changeOf, changeText, changeWords, growthColor } from "../compare";
import { cutName, formatShare, formatSize, itemDescription, tierColor, tierKey } from "../format";
import { navKey } from "../keys";
import { looseFolder, within } from "../paths";
import type { SubNode, Tier } from "../types";
import {
  NO_CLICK,
  clickAction,
  hitTest,
  layout,
  rings,
  isOuter,
  segmentOpacity,
  type Hit,
  type LastClick,
  type Segment,
} from "./geometry";
import { DARK_INK, inkOn, over, parseHex } from "./colour";
import { MARK_SIZE, labelLayout, type Label } from "./labels";
import { placeTooltip } from "./tooltip";

export interface ChartActions {
  select(node: SubNode): void;
  drill(node: SubNode): void;
  up(): void;
  /** Delete on a segment: ask to clean its item. */
  clean?(node: SubNode): void;
  /** The pointer went onto a segment's item, or off every segment (null). */
  point?(path: string | null): void;
  /** R: scan again the folder of a segment (null: the chart has none, the view's folder). */
  refresh?(node: SubNode | null): void;
}

/** What the chart is handed on each render besides the view. */
export interface ChartState {
  selected: string | null;
  /** The child with the keyboard's attention (see the page's `cursor`). */
  cursor?: string | null;
  /** Whether the centre leads anywhere; at the scan root it neither says nor does "go up". */
  canGoUp?: boolean;
  /** The item the pointer is on, here or in the list: it and what lies in it are raised. */
  pointed?: string | null;
  /**
   * While the map is compared with a stored scan, what that scan left out: the segments are
   * coloured by how they changed instead of by tier. null (the default) colours by tier.
   */
  threshold?: number | null;
}

interface Drawn {
  view: SubNode;
  w: number;
  h: number;
  segments: Segment[];
  labels: Label[] | null;
}

export const UP_HINT = "click center to go up";

/** The fill of a folder's files shown as one segment: no tier's colour, in either scheme. */
export const LOOSE_FILL = "#c9c7bf";

/**
 * The ink of a label on a fill drawn at `alpha` over the page: dark or white, whichever reads
 * better; the primary text colour where a colour is not plain hex.
 */
function ink(fill: string, alpha: number, page: string, primary: string): string {
  if (parseHex(fill) === null || parseHex(page) === null)
    return parseHex(primary) ? primary : DARK_INK;
  return inkOn(over(fill, alpha, page));
}

/**
 * A tier's mark in `colour`, its box's top-left corner at (x, y): the shapes of the list's marks
 * (safe a disc, caution a triangle, your files a square, system a diamond, unknown a ring).
 */
function drawMark(ctx: CanvasRenderingContext2D, tier: Tier, x: number, y: number, colour: string) {
  const d = MARK_SIZE;
  const r = d / 2;
  ctx.fillStyle = colour;
  ctx.strokeStyle = colour;
  ctx.beginPath();
  if (tier === "safe") ctx.arc(x + r, y + r, r, 0, 2 * Math.PI);
  else if (tier === "caution") {
    ctx.moveTo(x + r, y);
    ctx.lineTo(x + d, y + d);
    ctx.lineTo(x, y + d);
  } else if (tier === "your-files") {
    ctx.moveTo(x + 1, y + 1);
    ctx.lineTo(x + d - 1, y + 1);
    ctx.lineTo(x + d - 1, y + d - 1);
    ctx.lineTo(x + 1, y + d - 1);
  } else if (tier === "system") {
    ctx.moveTo(x + r, y);
    ctx.lineTo(x + d, y + r);
    ctx.lineTo(x + r, y + d);
    ctx.lineTo(x, y + r);
  } else {
    ctx.arc(x + r, y + r, r - 1, 0, 2 * Math.PI);
    ctx.lineWidth = 2;
    ctx.stroke();
    return;
  }
  ctx.closePath();
  ctx.fill();
}

function cssColor(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value === "" ? fallback : value;
}

export class SunburstChart {
  private view: SubNode | null = null;
  private selected: string | null = null;
  private cursor: string | null = null;
  private canGoUp = true;
  private threshold: number | null = null;
  private segments: Segment[] = [];
  private hovered: string | null = null;
  /** The item pointed at from outside (the list), or null. */
  private linked: string | null = null;
  /** Whether the pointer is over the canvas. */
  private pointerIn = false;
  private lastClick: LastClick = NO_CLICK;
  /** The canvas box in device pixels, exact, where the browser reports it. */
  private devicePixels: [number, number] | null = null;
  private readonly listeners: Array<[string, (e: Event) => void]>;
  private readonly undo: Array<() => void> = [];
  private unwatchRatio: (() => void) | null = null;
  /** The hatching of unreadable folders, made for the colours it was last asked in. */
  private hatching: { key: string; pattern: CanvasPattern } | null = null;
  /** The segments last laid out, for which view and box size, and their labels once asked. */
  private drawn: Drawn | null = null;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly tooltip: HTMLElement,
    public actions: ChartActions,
    /** A live region that names the segment with the keyboard's attention. */
    private readonly live: HTMLElement | null = null,
  ) {
    this.listeners = [
      ["mousemove", (e) => this.onMove(e as MouseEvent)],
      ["mouseleave", () => this.onLeave()],
      ["click", (e) => this.onClick(e as MouseEvent)],
      ["keydown", (e) => this.onKey(e as KeyboardEvent)],
      ["focus", () => this.onFocusChange()],
      ["blur", () => this.onFocusChange()],
    ];
    for (const [type, fn] of this.listeners) canvas.addEventListener(type, fn);
    this.watchBox();
    this.undo.push(this.watchMedia("(prefers-color-scheme: dark)"));
    this.watchRatio();
  }

  destroy(): void {
    for (const [type, fn] of this.listeners) this.canvas.removeEventListener(type, fn);
    for (const f of this.undo.splice(0)) f();
    this.unwatchRatio?.();
  }

  /** Redraws whenever the canvas box changes size, in CSS or in device pixels. */
  private watchBox(): void {
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver((entries) => {
      const size = entries[entries.length - 1]?.devicePixelContentBoxSize?.[0];
      this.devicePixels = size ? [size.inlineSize, size.blockSize] : null;
      this.draw();
    });
    try {
      observer.observe(this.canvas, { box: "device-pixel-content-box" });
    } catch {
      // Engines without device-pixel boxes report CSS pixels; the ratio is watched apart.
      observer.observe(this.canvas);
    }
    this.undo.push(() => observer.disconnect());
  }

  /**
   * Redraws when a media query flips (the colour scheme: the surface and text colours); returns
   * what stops watching it.
   */
  private watchMedia(query: string, then?: () => void): () => void {
    if (typeof window.matchMedia !== "function") return () => {};
    const list = window.matchMedia(query);
    const onChange = () => {
      this.draw();
      then?.();
    };
    list.addEventListener("change", onChange);
    return () => list.removeEventListener("change", onChange);
  }

  /** Redraws when the device pixel ratio changes (zoom, another display), then watches the new one. */
  private watchRatio(): void {
    this.unwatchRatio?.();
    const ratio = window.devicePixelRatio || 1;
    this.unwatchRatio = this.watchMedia(`(resolution: ${ratio}dppx)`, () => this.watchRatio());
  }

  /** Takes the view and what is marked on it; redraws when any of it changed. */
  update(view: SubNode, selected: string | null, state: Omit<ChartState, "selected"> = {}): void {
    const cursor = state.cursor ?? null;
    const canGoUp = state.canGoUp ?? true;
    const linked = state.pointed ?? null;
    const threshold = state.threshold ?? null;
    if (
      view === this.view &&
      selected === this.selected &&
      cursor === this.cursor &&
      canGoUp === this.canGoUp &&
      linked === this.linked &&
      threshold === this.threshold
    )
      return;
    this.threshold = threshold;
    this.view = view;
    this.selected = selected;
    this.cursor = cursor;
    this.canGoUp = canGoUp;
    this.linked = linked;
    this.draw();
    this.showFocused();
    this.showLinked();
  }

  /**
   * While the pointer is on a list row and not here: the tooltip at that item's segment (hidden
   * when it has none drawn). The keyboard's tooltip goes first.
   */
  private showLinked(): void {
    if (this.pointerIn || this.keyboardFocused()) return;
    const s =
      this.linked === null ? undefined : this.segments.find((g) => g.node.path === this.linked);
    if (!s) {
      this.tooltip.style.display = "none";
      return;
    }
    const [x, y] = this.segmentPoint(s);
    this.showTooltip(s.node, x, y);
  }

  /** The point of a segment where its tooltip goes: the middle of its outer edge. */
  private segmentPoint(s: Segment): [number, number] {
    const [w, h] = this.boxSize();
    const g = rings(w, h);
    const mid = (s.start + s.end) / 2;
    return [g.cx + Math.cos(mid) * s.outer, g.cy + Math.sin(mid) * s.outer];
  }

  /** The item a node is part of on the chart: the view, or the view's child that holds it. */
  private parentOf(node: SubNode): SubNode | null {
    const view = this.view;
    if (!view) return null;
    if (view.children.includes(node)) return view;
    // A folder's summed smaller items are made afresh for each draw: known by their path.
    if (node.drawn) return view.children.find((c) => c.path === looseFolder(node.path)) ?? view;
    return view.children.find((c) => c.children.includes(node)) ?? view;
  }

  /** Whether a segment's item is raised: selected, under the pointer, or within the linked item. */
  private raised(path: string): boolean {
    if (path === this.selected || path === this.hovered) return true;
    return !this.pointerIn && this.linked !== null && within(path, this.linked);
  }

  private boxSize(): [number, number] {
    return [this.canvas.clientWidth, this.canvas.clientHeight];
  }

  /** Whether the keyboard's focus is on the canvas and the browser shows it. */
  private keyboardFocused(): boolean {
    const c = this.canvas as Partial<HTMLCanvasElement>;
    return typeof c.matches === "function" && c.matches(":focus-visible");
  }

  /** The inner-ring segments, which the keys go through, and the one with the keyboard's attention. */
  private innerRing(): { ring: Segment[]; index: number } {
    const [w, h] = this.boxSize();
    const ring = this.segments.filter((s) => !isOuter(s, w, h));
    return { ring, index: ring.findIndex((s) => s.node.path === this.cursor) };
  }

  draw(): void {
    const canvas = this.canvas;
    const [w, h] = this.boxSize();
    const ratio = window.devicePixelRatio || 1;
    // Exact device pixels where known, so the backing store maps one to one onto the screen.
    const [pw, ph] = this.devicePixels ?? [Math.round(w * ratio), Math.round(h * ratio)];
    canvas.width = pw;
    canvas.height = ph;
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(w > 0 ? pw / w : ratio, 0, 0, h > 0 ? ph / h : ratio, 0, 0);
    ctx.clearRect(0, 0, w, h);

    const view = this.view;
    const g = rings(w, h);
    // A box too small for a chart (negative radius) draws nothing and hits nothing.
    this.segments = view && g.r > 0 ? this.layoutFor(view, w, h).segments : [];
    if (!view || g.r <= 0) return;

    const surface = cssColor("--surface-2", "#fff");
    const primary = cssColor("--text-primary", "#1c1c1a");
    const muted = cssColor("--text-muted", "#6b6a65");

    // The outline of segment `s` as the current path.
    const trace = (s: Segment) => {
      ctx.beginPath();
      ctx.arc(g.cx, g.cy, s.outer, s.start, s.end);
      ctx.arc(g.cx, g.cy, s.inner, s.end, s.start, true);
      ctx.closePath();
    };
    // A ring around segment `s`, over what is drawn already.
    const ring = (s: Segment, width: number, color: string) => {
      trace(s);
      ctx.lineWidth = width;
      ctx.strokeStyle = color;
      ctx.stroke();
    };

    const fillOf = this.fills(view.size);
    const painted: Array<{ fill: string; alpha: number }> = [];
    for (const s of this.segments) {
      const path = s.node.path;
      const selected = path === this.selected;
      const fill = fillOf(s, isOuter(s, w, h));
      const alpha = segmentOpacity(this.raised(path));
      painted.push({ fill, alpha });
      trace(s);
      ctx.globalAlpha = alpha;
      ctx.fillStyle = s.node.unreadable && !s.node.loose ? this.hatch(ctx, fill, surface) : fill;
      ctx.fill();
      ctx.globalAlpha = 1;
      ctx.lineWidth = 1.5;
      ctx.strokeStyle = surface;
      ctx.stroke();
      if (selected) {
        ctx.strokeStyle = primary;
        ctx.stroke();
      }
    }

    // The item the pointer is on in the list: outlined, so the eye finds it on the map.
    const linked = this.pointerIn
      ? undefined
      : this.segments.find((s) => s.node.path === this.linked);
    if (linked) ring(linked, 2.5, primary);

    // The keyboard's segment, while the keys drive the chart: a wide ring in the focus colour.
    if (this.keyboardFocused()) {
      const { ring: inner, index } = this.innerRing();
      const s = inner[Math.max(index, 0)];
      if (s) ring(s, 3, cssColor("--focus", primary));
    }

    ctx.beginPath();
    ctx.arc(g.cx, g.cy, g.disc, 0, 2 * Math.PI);
    ctx.fillStyle = surface;
    ctx.fill();

    ctx.textAlign = "center";
    ctx.textBaseline = "alphabetic";
    ctx.font = "600 15px -apple-system, sans-serif";
    ctx.fillStyle = primary;
    ctx.fillText(cutName(view.name), g.cx, g.cy - 6);
    ctx.font = "500 13px -apple-system, sans-serif";
    ctx.fillStyle = muted;
    ctx.fillText(formatSize(view.size), g.cx, g.cy + 14);
    if (this.canGoUp) {
      ctx.font = "400 10px -apple-system, sans-serif";
      ctx.fillText(UP_HINT, g.cx, g.cy + 32);
    }

    const page = cssColor("--surface-0", "#faf9f5");
    this.drawLabels(ctx, (index) => {
      const { fill, alpha } = painted[index];
      return this.segments[index].node.unreadable
        ? { plate: surface, ink: primary }
        : { plate: null, ink: ink(fill, alpha, page, primary) };
    });
  }

  /**
   * The fill of each segment in the scheme in force: its tier's colour, lighter or deeper on the
   * outer ring as the page's style says; a folder's files shown together in the neutral fill.
   */
  private fills(base: number): (s: Segment, outer: boolean) => string {
    const known = new Map<string, string>();
    const get = (name: string, fallback: string) => {
      let v = known.get(name);
      if (v === undefined) {
        v = cssColor(name, fallback);
        known.set(name, v);
      }
      return v;
    };
    const threshold = this.threshold;
    return (s, outer) => {
      // While compared: how it changed against the view's size, in both rings.
      if (threshold !== null) return growthColor(s.node, base, threshold);
      if (s.node.loose) {
        const inner = get("--loose-fill", LOOSE_FILL);
        return outer ? get("--loose-fill-outer", inner) : inner;
      }
      const tier = tierKey(s.node.tier);
      return outer ? get(`--map-${tier}-outer`, tierColor(tier)) : tierColor(tier);
    };
  }

  /** The segments of a view in a box of w × h, laid out once per view and size. */
  private layoutFor(view: SubNode, w: number, h: number): Drawn {
    const last = this.drawn;
    if (last && last.view === view && last.w === w && last.h === h) return last;
    this.drawn = { view, w, h, segments: layout(view, w, h), labels: null };
    return this.drawn;
  }

  /** The labels of the segments drawn last that hold one (see labels.ts), laid out once. */
  private labelsFor(ctx: CanvasRenderingContext2D): Label[] {
    const drawn = this.drawn;
    if (!drawn) return [];
    if (drawn.labels === null) {
      const measure = (text: string, font: string) => {
        ctx.font = font;
        return ctx.measureText(text).width;
      };
      drawn.labels = labelLayout(drawn.segments, rings(drawn.w, drawn.h), measure);
    }
    return drawn.labels;
  }

  /**
   * Writes the labels in the ink that reads on their segment, each with its tier's mark; on a
   * plate of the surface's colour where the segment is striped.
   */
  private drawLabels(
    ctx: CanvasRenderingContext2D,
    paint: (index: number) => { plate: string | null; ink: string },
  ): void {
    const at = new Map(this.segments.map((s, i) => [s, i]));
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    for (const label of this.labelsFor(ctx)) {
      const index = at.get(label.segment);
      if (index === undefined) continue;
      const { plate, ink: colour } = paint(index);
      if (plate !== null) {
        const { x0, y0, x1, y1 } = label.box;
        ctx.fillStyle = plate;
        ctx.fillRect(x0 - 2, y0, x1 - x0 + 4, y1 - y0);
      }
      ctx.fillStyle = colour;
      if (label.mark)
        drawMark(ctx, tierKey(label.segment.node.tier), label.mark.x, label.mark.y, colour);
      for (const line of label.lines) {
        ctx.font = line.font;
        ctx.fillText(line.text, line.x, line.y);
      }
    }
  }

  /** Its share, and while compared how it changed, as the list reads them: "12%, +2 MB since then". */
  private shareAndChange(node: SubNode): string {
    const words = this.threshold === null ? null : changeWords(changeOf(node, this.threshold));
    return words === null ? this.shareOf(node) : `${this.shareOf(node)}, ${words}`;
  }

  /** How the node changed since the scan compared, for its tooltip: " · +2.3 GB"; else "". */
  private changeOf(node: SubNode): string {
    if (this.threshold === null) return "";
    const text = changeText(changeOf(node, this.threshold));
    return text === null ? "" : ` · ${text}`;
  }

  /**
   * Stripes of the surface's colour across `base`, for a folder that could not be read; `base`
   * alone where the canvas makes no patterns.
   */
  private hatch(ctx: CanvasRenderingContext2D, base: string, line: string): CanvasPattern | string {
    const key = `${base} ${line}`;
    if (this.hatching?.key === key) return this.hatching.pattern;
    if (typeof ctx.createPattern !== "function") return base;
    const tile = document.createElement("canvas");
    tile.width = 8;
    tile.height = 8;
    const t = tile.getContext("2d");
    if (!t) return base;
    t.fillStyle = base;
    t.fillRect(0, 0, 8, 8);
    t.strokeStyle = line;
    t.lineWidth = 2;
    t.beginPath();
    // One diagonal through the tile and its two ends from the neighbours, so tiles join.
    for (const [x0, y0, x1, y1] of [
      [-2, 2, 2, -2],
      [0, 8, 8, 0],
      [6, 10, 10, 6],
    ]) {
      t.moveTo(x0, y0);
      t.lineTo(x1, y1);
    }
    t.stroke();
    const pattern = ctx.createPattern(tile, "repeat");
    if (!pattern) return base;
    this.hatching = { key, pattern };
    return pattern;
  }

  /** The node's part of the item it belongs to on the chart ("12%"). */
  private shareOf(node: SubNode): string {
    return formatShare(node.size, this.parentOf(node)?.size ?? 0);
  }

  /**
   * Shows the tooltip for a node at a point of the canvas box, with its tier's mark: its name in
   * full, its size and its part of the item it belongs to.
   */
  private showTooltip(node: SubNode, x: number, y: number): void {
    this.showTip(
      `${node.name} · ${formatSize(node.size)} · ${this.shareOf(node)}${this.changeOf(node)}`,
      node.tier,
      x,
      y,
    );
  }

  /**
   * Shows a text in the tooltip about a point of the canvas box, with a tier's mark, where it
   * covers neither the centre nor anything outside the chart's box (see tooltip.ts).
   */
  private showTip(text: string, tier: string, x: number, y: number): void {
    const tip = this.tooltip;
    tip.textContent = text;
    tip.dataset.tier = tierKey(tier);
    tip.style.setProperty("--mark", tierColor(tier));
    // Measured at the box's corner, where nothing narrows it but its own maximum width.
    tip.style.left = "0px";
    tip.style.top = "0px";
    tip.style.display = "block";
    const [w, h] = this.boxSize();
    const at = placeTooltip(x, y, tip.offsetWidth || 0, tip.offsetHeight || 0, w, h, rings(w, h));
    tip.style.left = `${at.left}px`;
    tip.style.top = `${at.top}px`;
  }

  /**
   * While the keys drive the chart: the tooltip at the keyboard's segment and its description in
   * the live region. Otherwise the live region is emptied.
   */
  private showFocused(): void {
    if (!this.keyboardFocused()) {
      if (this.live) this.live.textContent = "";
      return;
    }
    const { ring, index } = this.innerRing();
    const s = ring[Math.max(index, 0)];
    if (!s) {
      if (this.live) this.live.textContent = "Nothing to show in this folder.";
      return;
    }
    const [x, y] = this.segmentPoint(s);
    this.showTooltip(s.node, x, y);
    if (this.live) {
      const n = ring.indexOf(s) + 1;
      this.live.textContent = `${itemDescription(s.node, this.shareAndChange(s.node))}, ${n} of ${ring.length}`;
    }
  }

  private onFocusChange(): void {
    this.draw();
    if (this.keyboardFocused()) this.showFocused();
    else {
      this.tooltip.style.display = "none";
      if (this.live) this.live.textContent = "";
    }
  }

  /** The list's keys over the inner ring. */
  private onKey(e: KeyboardEvent): void {
    const { ring, index } = this.innerRing();
    const action = navKey(e.key, index, ring.length, e);
    if (!action) return;
    e.preventDefault();
    if (action.kind === "up") {
      this.actions.up();
      return;
    }
    if (action.kind === "refresh") {
      this.actions.refresh?.(ring[action.index]?.node ?? null);
      return;
    }
    const node = ring[action.index].node;
    if (action.kind === "move" || action.kind === "select") this.actions.select(node);
    else if (action.kind === "drill") {
      if (node.is_dir) this.actions.drill(node);
      else this.actions.select(node);
    } else this.actions.clean?.(node);
  }

  /**
   * What the item menu opens on: the segment under the pointer of `e`, or without an event (a key)
   * the inner-ring segment with the keyboard's attention; its node and the point, in the canvas's
   * box, where the menu goes. null off the segments.
   */
  menuTarget(e?: MouseEvent): { node: SubNode; x: number; y: number } | null {
    if (e) {
      const { hit, x, y } = this.hitAt(e);
      return hit?.kind === "segment" ? { node: hit.segment.node, x, y } : null;
    }
    const { ring, index } = this.innerRing();
    const segment = ring[Math.max(index, 0)] as Segment | undefined;
    if (!segment) return null;
    const [x, y] = this.segmentPoint(segment);
    return { node: segment.node, x, y };
  }

  private hitAt(e: MouseEvent): { hit: Hit; x: number; y: number } {
    const box = this.canvas.getBoundingClientRect();
    const x = e.clientX - box.left;
    const y = e.clientY - box.top;
    const [w, h] = this.boxSize();
    return { hit: hitTest(this.segments, w, h, x, y), x, y };
  }

  private onMove(e: MouseEvent): void {
    const { hit, x, y } = this.hitAt(e);
    const node = hit?.kind === "segment" ? hit.segment.node : null;
    const hovered = node ? node.path : null;
    const live = hit !== null && (hit.kind === "segment" || this.canGoUp);
    const entered = !this.pointerIn;
    this.pointerIn = true;
    this.canvas.style.cursor = live ? "pointer" : "default";
    const view = this.view;
    if (node) {
      this.showTooltip(node, x, y);
    } else if (hit?.kind === "centre" && view && cutName(view.name) !== view.name) {
      // The centre cuts a long name short; pointing at it shows it whole.
      this.showTip(view.name, view.tier, x, y);
    } else {
      this.tooltip.style.display = "none";
    }
    if (hovered !== this.hovered || entered) {
      this.hovered = hovered;
      this.draw();
      this.actions.point?.(hovered);
    }
  }

  private onLeave(): void {
    this.hovered = null;
    this.pointerIn = false;
    this.tooltip.style.display = "none";
    this.draw();
    this.showFocused();
    this.actions.point?.(null);
  }

  private onClick(e: MouseEvent): void {
    const { hit } = this.hitAt(e);
    if (!hit) return;
    if (hit.kind === "centre") {
      this.actions.up();
      return;
    }
    const node = hit.segment.node;
    const now = Date.now();
    if (clickAction(this.lastClick, node, now) === "drill") this.actions.drill(node);
    else this.actions.select(node);
    this.lastClick = { path: node.path, time: now };
  }
}
