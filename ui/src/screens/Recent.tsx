// The welcome screen's recent scans: the newest stored scan of each folder with its total; a
// press scans that folder again. Where the application keeps no history, it says why instead.
import { scanDate } from "../compare";
import { formatSize } from "../format";
import type { FocusTaker, PageState } from "../page";
import { HISTORY_OFF } from "../page";
import { tildePath } from "../paths";
import type { StoredScan } from "../types";
import { ConfirmStrip } from "./Confirm";
import { TakeFocus } from "./Focus";

export type RecentProps = Pick<
  PageState,
  "recentScans" | "historyOff" | "starting" | "forgetAsked"
> & {
  home: string;
  history: {
    rescan(root: string): Promise<void>;
    askForget(): void;
    cancelForget(): void;
    forgetAll(): Promise<void>;
  };
  takeFocus: FocusTaker;
};

/** What "Forget history…" asks before it deletes what was stored. */
export const FORGET_QUESTION =
  "Forget every stored scan and clean? Your files and the map shown stay as they are.";

/** A scanned folder as the list names it: the home as the crumbs name it, else with "~". */
export function recentName(root: string, home: string): string {
  const shown = tildePath(root, home);
  return shown === "~" ? "⌂ Home" : shown;
}

/** What a recent scan's button says: the folder, its total, and when. */
export function recentLabel(scan: StoredScan, home: string, nowMs?: number): string {
  return `${recentName(scan.root, home)} · ${formatSize(scan.total)} · ${scanDate(scan.time, nowMs)}`;
}

export function RecentScans(p: RecentProps) {
  const { recentScans, historyOff, starting, home, history } = p;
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
              <span class="recent-root">{recentName(s.root, home)}</span>{" "}
              <span class="recent-size">{formatSize(s.total)}</span>{" "}
              <span class="recent-time">{scanDate(s.time)}</span>
            </button>
          </li>
        ))}
      </ul>
      <TakeFocus
        takeFocus={p.takeFocus}
        target="forget-confirm"
        selector=".recent .confirm [data-focus]"
      />
      {!p.forgetAsked ? (
        <button type="button" class="recent-forget" onClick={() => history.askForget()}>
          Forget history…
        </button>
      ) : (
        // Deletes only what the application stored of its scans: Cancel has the focus.
        <ConfirmStrip
          label="Confirm forgetting the history"
          sentenceId="forget-question"
          sentence={FORGET_QUESTION}
          confirmText="Forget"
          focus="cancel"
          busy={false}
          busyText="Forgetting…"
          onConfirm={() => void history.forgetAll()}
          onCancel={() => history.cancelForget()}
          onStop={() => history.cancelForget()}
        />
      )}
    </section>
  );
}
