import { useEffect, useRef } from "preact/hooks";
import { formatSize } from "../format";
import type { FocusTaker, FocusTarget } from "../page";
import { SunburstChart } from "../sunburst/chart";
import type { SubNode } from "../types";
import { isMenuKey } from "../itemMenu";
import { openItemMenu } from "./ItemMenu";

/** What the disk map does with its keys and the pointer (the page's `explore` and `clean`). */
export interface ChartCalls {
  explore: {
    select(node: SubNode): void;
    drill(node: SubNode, focus?: FocusTarget): void;
    goUp(focus?: FocusTarget): void;
    point(path: string | null): void;
    refreshAt(node: SubNode | null, focus: FocusTarget): void;
  };
  clean: { askOf(path: string, from: FocusTarget): void };
}

interface Props extends ChartCalls {
  view: SubNode;
  selectedPath: string | null;
  /** The view's child with the keyboard's attention (see `PageState.cursor`). */
  cursor: string | null;
  pointed: string | null;
  canGoUp: boolean;
  takeFocus: FocusTaker;
  /** While the map is compared with a stored scan: what that scan left out; else null. */
  threshold?: number | null;
}

/** The keys the disk map takes, read out with its name. */
export const CHART_KEYS =
  "Up and Down arrows move between the folders of the inner ring, Enter opens one, " +
  "Backspace goes up, Delete cleans the selected item, R scans a folder again.";

/** Mounts the canvas chart and hands it the view and selection on every render. */
export function Sunburst({ explore, clean, view, selectedPath, ...shown }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const tooltip = useRef<HTMLDivElement>(null);
  const live = useRef<HTMLDivElement>(null);
  const chart = useRef<SunburstChart | null>(null);

  /** The menu of the segment under the pointer, or with `e` a key, of the keyboard's segment. */
  const menuAt = (e: MouseEvent | KeyboardEvent) => {
    const target = chart.current?.menuTarget(e instanceof MouseEvent ? e : undefined);
    const box = canvas.current?.getBoundingClientRect();
    if (!target || !box) return;
    openItemMenu({
      node: target.node,
      x: box.left + target.x,
      y: box.top + target.y,
      from: "chart",
      invoker: canvas.current,
    });
  };

  useEffect(() => {
    const c = new SunburstChart(
      canvas.current!,
      tooltip.current!,
      {
        select: (node) => explore.select(node),
        drill: (node) => explore.drill(node, "chart"),
        up: () => explore.goUp("chart"),
        clean: (node) => clean.askOf(node.path, "chart"),
        point: (path) => explore.point(path),
        refresh: (node) => explore.refreshAt(node, "chart"),
      },
      live.current,
    );
    chart.current = c;
    return () => {
      c.destroy();
      chart.current = null;
    };
  }, [explore, clean]);

  useEffect(() => {
    chart.current?.update(view, selectedPath, {
      cursor: shown.cursor,
      canGoUp: shown.canGoUp,
      pointed: shown.pointed,
      threshold: shown.threshold ?? null,
    });
    if (shown.takeFocus("chart")) canvas.current?.focus();
  });

  return (
    <div class="sunburst-wrap">
      <canvas
        ref={canvas}
        tabIndex={0}
        role="img"
        aria-label={`Disk map of ${view.name}, ${formatSize(view.size)}`}
        aria-describedby="chart-keys"
        onContextMenu={(e) => {
          e.preventDefault();
          menuAt(e);
        }}
        onKeyDown={(e) => {
          if (!isMenuKey(e)) return;
          e.preventDefault();
          menuAt(e);
        }}
      />
      <div class="sunburst-tooltip" ref={tooltip} aria-hidden="true" />
      <div class="sr-only" id="chart-keys">
        {CHART_KEYS}
      </div>
      <div class="sr-only" ref={live} aria-live="polite" aria-atomic="true" />
    </div>
  );
}
