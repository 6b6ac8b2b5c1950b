import { useEffect, useRef } from "preact/hooks";
import { formatSize } from "../format";
import type { Page } from "../page";
import { SunburstChart } from "../sunburst/chart";
import type { SubNode } from "../types";

interface Props {
  page: Page;
  view: SubNode;
  selectedPath: string | null;
}

/** The keys the disk map takes, read out with its name. */
export const CHART_KEYS =
  "Up and Down arrows move between the folders of the inner ring, Enter opens one, " +
  "Backspace goes up, Delete cleans the selected item, R scans a folder again.";

/** Mounts the canvas chart and hands it the view and selection on every render. */
export function Sunburst({ page, view, selectedPath }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const tooltip = useRef<HTMLDivElement>(null);
  const live = useRef<HTMLDivElement>(null);
  const chart = useRef<SunburstChart | null>(null);

  useEffect(() => {
    const c = new SunburstChart(
      canvas.current!,
      tooltip.current!,
      {
        select: (node) => page.explore.select(node),
        drill: (node) => page.explore.drill(node, "chart"),
        up: () => page.explore.goUp("chart"),
        clean: (node) => page.cleaning.askOf(node.path, "chart"),
        point: (path) => page.explore.point(path),
        refresh: (node) => {
          const view = page.state.view;
          const path = node?.is_dir ? node.path : view?.path;
          if (path !== undefined) void page.explore.refresh(path, "chart");
        },
      },
      live.current,
    );
    chart.current = c;
    return () => {
      c.destroy();
      chart.current = null;
    };
  }, [page]);

  const rendered = page.state;
  useEffect(() => {
    chart.current?.update(view, selectedPath, {
      cursor: rendered.cursor,
      canGoUp: page.explore.canGoUp(),
      pointed: rendered.pointed,
    });
    // See TakeFocus: only a render of the current state takes the request.
    if (rendered === page.state && page.takeFocus("chart")) canvas.current?.focus();
  });

  return (
    <div class="sunburst-wrap">
      <canvas
        ref={canvas}
        tabIndex={0}
        role="img"
        aria-label={`Disk map of ${view.name}, ${formatSize(view.size)}`}
        aria-describedby="chart-keys"
      />
      <div class="sunburst-tooltip" ref={tooltip} aria-hidden="true" />
      <div class="sr-only" id="chart-keys">
        {CHART_KEYS}
      </div>
      <div class="sr-only" ref={live} aria-live="polite" aria-atomic="true" />
    </div>
  );
}
