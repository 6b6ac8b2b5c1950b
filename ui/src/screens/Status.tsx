// The explore screen's status line, under the map and the list: a scan running behind the map (a
// rescan) with its Stop, what this scan and the cleans made in it came to (its time, the places
// it could not read, what was freed, what waits in the Trash), what the volume adds to them, and
// the toast. It takes a line of its own, so neither the
// figures nor the toast ever cover a control, and the header keeps its room for the folder path,
// the free space and its buttons.
import { duration, formatSize, groupDigits } from "../format";
import type { PageState } from "../page";
import type { DiskStats } from "../types";
import { VolumeNotes } from "./Volume";

/** What the status line draws. */
export const STATUS_STATE = [
  "scanRunning",
  "progress",
  "scanFile",
  "scanSeconds",
  "unreadPlaces",
  "freedTotal",
  "trashedTotal",
  "disk",
  "toastText",
  "toastAction",
] as const;

/** The toast's calls (the page's `toast`). */
export interface ToastCalls {
  act(): void;
  hold(held: boolean): void;
}

export type StatusProps = Pick<PageState, (typeof STATUS_STATE)[number]> & {
  scan: { stop(): void };
  toast: ToastCalls;
};

/** The status line's count of what the scan could not read: "3 places could not be read". */
export function unreadText(count: number): string {
  return `${groupDigits(count)} ${count === 1 ? "place" : "places"} could not be read`;
}

/** How long the scan shown took: "Scanned in under a second", "Scanned in 4.2 s"; null: unknown. */
export function scanTimeText(seconds: number | null): string | null {
  const took = seconds === null ? null : duration(seconds);
  return took === null ? null : `Scanned in ${took}`;
}

/** While a scan runs behind the explore screen (a rescan): what it has counted, and Stop. */
function Rescan({ entries, scan }: { entries: number; scan: { stop(): void } }) {
  return (
    <>
      <span class="rescan">
        <span class="spinner small" aria-hidden="true" />
        <span role="status">Scanning…</span>
        <span class="rescan-count">{groupDigits(entries)} items</span>
      </span>
      <button type="button" class="rescan-stop" onClick={() => scan.stop()}>
        Stop
      </button>
    </>
  );
}

function Figures(s: StatusProps) {
  const time = s.scanRunning || s.scanFile !== null ? null : scanTimeText(s.scanSeconds);
  const disk: DiskStats | null = s.scanFile === null ? s.disk : null;
  return (
    <div class="session">
      {s.scanRunning && <Rescan entries={s.progress.entries} scan={s.scan} />}
      {time !== null && <span class="scan-time">{time}</span>}
      {!s.scanRunning && s.unreadPlaces > 0 && (
        <span class="unread-note">{unreadText(s.unreadPlaces)}</span>
      )}
      {disk !== null && <VolumeNotes disk={disk} />}
      {s.freedTotal > 0 && <span class="freed-badge">✦ {formatSize(s.freedTotal)} freed</span>}
      {/* Apart from what was freed: it takes its space until the Trash is emptied. */}
      {s.trashedTotal > 0 && (
        <span class="trashed-badge">{formatSize(s.trashedTotal)} waiting in the Trash</span>
      )}
    </div>
  );
}

/**
 * The toast: one line, and its button when it has one. The pointer or the focus on it keeps it
 * until they leave; the region is announced politely, so a screen reader reads each toast once.
 */
function ToastLine({
  text,
  action,
  toast,
}: {
  text: string | null;
  action: string | null;
  toast: ToastCalls;
}) {
  return (
    <div class="toast-region" role="status" aria-live="polite">
      {text !== null && (
        <div
          class="toast"
          onMouseEnter={() => toast.hold(true)}
          onMouseLeave={() => toast.hold(false)}
          onFocusIn={() => toast.hold(true)}
          onFocusOut={() => toast.hold(false)}
        >
          <span class="toast-text">{text}</span>
          {action !== null && (
            <button type="button" class="toast-action" onClick={() => toast.act()}>
              {action}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export function StatusLine(s: StatusProps) {
  return (
    <footer class="status-line" aria-label="Scan summary">
      <Figures {...s} />
      <ToastLine text={s.toastText} action={s.toastAction} toast={s.toast} />
    </footer>
  );
}
