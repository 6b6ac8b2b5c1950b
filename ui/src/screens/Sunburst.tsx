import { useEffect, useRef } from "preact/hooks";
import type { Page } from "../page";
import { SunburstChart } from "../sunburst/chart";
import type { SubNode } from "../types";

interface Props {
  page: Page;
  view: SubNode;
  selectedPath: string | null;
}

/** Mounts the canvas chart and hands it the view and selection on every render. */
export function Sunburst({ page, view, selectedPath }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const tooltip = useRef<HTMLDivElement>(null);
  const chart = useRef<SunburstChart | null>(null);

  useEffect(() => {
    const c = new SunburstChart(canvas.current!, tooltip.current!, {
      select: (node) => page.select(node),
      drill: (node) => page.drill(node),
      up: () => page.goUp(),
    });
    chart.current = c;
    return () => {
      c.destroy();
      chart.current = null;
    };
  }, [page]);

  useEffect(() => {
    chart.current?.update(view, selectedPath);
  });

  return (
    <div class="sunburst-wrap">
      <canvas ref={canvas} />
      <div class="sunburst-tooltip" ref={tooltip} />
    </div>
  );
}
