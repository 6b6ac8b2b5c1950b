// Canvas drawing and pointer handling of the disk map. Geometry lives in
// geometry.ts; this class owns the canvas, the tooltip and what is remembered
// between draws (segments, hovered path, last click).
import { cutName, formatSize, tierColor } from "../format";
import type { SubNode } from "../types";
import {
  NO_CLICK,
  clickAction,
  hitTest,
  layout,
  rings,
  segmentOpacity,
  type Hit,
  type LastClick,
  type Segment,
} from "./geometry";

export interface ChartActions {
  select(node: SubNode): void;
  drill(node: SubNode): void;
  up(): void;
}

function cssColor(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value === "" ? fallback : value;
}

export class SunburstChart {
  private view: SubNode | null = null;
  private selected: string | null = null;
  private segments: Segment[] = [];
  private hovered: string | null = null;
  private lastClick: LastClick = NO_CLICK;
  private readonly listeners: Array<[string, (e: MouseEvent) => void]>;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly tooltip: HTMLElement,
    public actions: ChartActions,
  ) {
    this.listeners = [
      ["mousemove", (e) => this.onMove(e)],
      ["mouseleave", () => this.onLeave()],
      ["click", (e) => this.onClick(e)],
    ];
    for (const [type, fn] of this.listeners) canvas.addEventListener(type, fn as EventListener);
  }

  destroy(): void {
    for (const [type, fn] of this.listeners)
      this.canvas.removeEventListener(type, fn as EventListener);
  }

  /** Takes the view and the selected path; redraws when either changed. */
  update(view: SubNode, selected: string | null): void {
    if (view === this.view && selected === this.selected) return;
    this.view = view;
    this.selected = selected;
    this.draw();
  }

  private boxSize(): [number, number] {
    return [this.canvas.clientWidth, this.canvas.clientHeight];
  }

  draw(): void {
    const canvas = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const [w, h] = this.boxSize();
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, w, h);

    const view = this.view;
    const g = rings(w, h);
    // A box too small for a chart (negative radius) draws nothing and hits nothing.
    this.segments = view && g.r > 0 ? layout(view, w, h) : [];
    if (!view || g.r <= 0) return;

    const surface = cssColor("--surface-2", "#fff");
    const primary = cssColor("--text-primary", "#1c1c1a");
    const muted = cssColor("--text-muted", "#92908a");

    for (const s of this.segments) {
      const path = s.node.path;
      const selected = path === this.selected;
      ctx.beginPath();
      ctx.arc(g.cx, g.cy, s.outer, s.start, s.end);
      ctx.arc(g.cx, g.cy, s.inner, s.end, s.start, true);
      ctx.closePath();
      ctx.globalAlpha = segmentOpacity(s, w, h, selected || path === this.hovered);
      ctx.fillStyle = tierColor(s.node.tier);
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
    ctx.font = "400 10px -apple-system, sans-serif";
    ctx.fillText("click center to go up", g.cx, g.cy + 32);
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
    this.canvas.style.cursor = hit ? "pointer" : "default";
    if (node) {
      this.tooltip.textContent = `${node.name} · ${formatSize(node.size)}`;
      this.tooltip.style.left = `${x + 14}px`;
      this.tooltip.style.top = `${y + 14}px`;
      this.tooltip.style.display = "block";
    } else {
      this.tooltip.style.display = "none";
    }
    if (hovered !== this.hovered) {
      this.hovered = hovered;
      this.draw();
    }
  }

  private onLeave(): void {
    this.hovered = null;
    this.tooltip.style.display = "none";
    this.draw();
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
