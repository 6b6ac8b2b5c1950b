// The welcome screen's recent scans: the newest stored scan of each folder with its total; a
// press scans that folder again. Where the application keeps no history, it says why instead.
import { scanDate } from "../compare";
import { formatSize } from "../format";
import type { PageState } from "../page";
import { HISTORY_OFF } from "../page";
import { tildePath } from "../paths";
import type { StoredScan } from "../types";

export type RecentProps = Pick<PageState, "recentScans" | "historyOff" | "starting"> & {
  home: string;
  history: { rescan(root: string): Promise<void> };
};

/** What a recent scan's button says: the folder, its total, and when. */
export function recentLabel(scan: StoredScan, home: string, nowMs?: number): string {
  return `${tildePath(scan.root, home)} · ${formatSize(scan.total)} · ${scanDate(scan.time, nowMs)}`;
}

export function RecentScans({ recentScans, historyOff, starting, home, history }: RecentProps) {
  if (historyOff !== null) return <p class="hint history-off">{HISTORY_OFF + historyOff}</p>;
  if (recentScans === null || recentScans.length === 0) return null;
  return (
    <section class="recent" aria-labelledby="recent-title">
      <h2 id="recent-title" class="recent-title">
        Recent scans
      </h2>
      <ul class="recent-list">
        {recentScans.map((s) => (
          <li key={s.id}>
            <button
              type="button"
              class="recent-item"
              aria-disabled={starting}
              aria-label={`Scan again: ${recentLabel(s, home)}`}
              onClick={() => void history.rescan(s.root)}
            >
              <span class="recent-root">{tildePath(s.root, home)}</span>{" "}
              <span class="recent-size">{formatSize(s.total)}</span>{" "}
              <span class="recent-time">{scanDate(s.time)}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
