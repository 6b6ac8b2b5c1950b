// The explore screen's parts for a comparison with a stored scan: the header's "Compare with…"
// and its list of the folder's stored scans, the bar that says what the map is compared with,
// the legend of the growth colours, and the panel's lines on how an item grew or came back.
import {
  GROWTH_LEGEND,
  changeText,
  scanDate,
  signedSize,
  sinceText,
  type Change,
} from "../compare";
import { formatSize } from "../format";
import type { FocusTaker, PageState } from "../page";
import type { ComparedScan, Explanation, StoredScan } from "../types";
import { TakeFocus } from "./Focus";

/** The history's calls these parts make (the page's `history`). */
export interface CompareCalls {
  history: {
    toggleMenu(): void;
    closeMenu(keepFocus?: boolean): void;
    compareWith(id: number): Promise<void>;
    stop(): Promise<void>;
    toggleGrew(): void;
    fetchGrowth(): Promise<void>;
    closeGrew(): void;
  };
}

/** What these parts draw. */
export const COMPARE_STATE = [
  "storedScans",
  "storedScansError",
  "shownScanId",
  "compareOpen",
  "comparison",
  "grewOpen",
] as const;

const MENU_ID = "compare-menu";

/** One stored scan as the list offers it: when, its total, and the change since then. */
export function scanChoice(scan: StoredScan, now: number | null, nowMs?: number): string {
  const parts = [scanDate(scan.time, nowMs), formatSize(scan.total)];
  if (now !== null) parts.push(sinceText(now, scan.total));
  return parts.join(" · ");
}

/** The scans "Compare with…" offers: every stored scan of the folder but the one shown. */
export function offeredScans(scans: readonly StoredScan[], shownId: number | null): StoredScan[] {
  return scans.filter((s) => s.id !== shownId);
}

/**
 * The header's button and, while open, its list of the folder's stored scans. Shown once an
 * earlier scan of the folder is known, and while the map is compared.
 */
export function CompareMenu(
  p: Pick<
    PageState,
    "storedScans" | "storedScansError" | "shownScanId" | "compareOpen" | "comparison" | "rootSize"
  > &
    CompareCalls & { takeFocus: FocusTaker },
) {
  const scans = p.storedScans === null ? null : offeredScans(p.storedScans, p.shownScanId);
  if (!p.compareOpen && p.comparison === null && !(scans !== null && scans.length > 0)) return null;
  const onKey = (e: KeyboardEvent) => {
    const items = [
      ...(e.currentTarget as HTMLElement).querySelectorAll<HTMLElement>('[role="menuitem"]'),
    ];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const to =
      e.key === "ArrowDown"
        ? Math.min(at + 1, items.length - 1)
        : e.key === "ArrowUp"
          ? Math.max(at - 1, 0)
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? items.length - 1
              : null;
    if (to === null || items.length === 0) return;
    e.preventDefault();
    items[to]?.focus();
  };
  // The focus going elsewhere (Tab, a click on the map) closes the list, as a menu does.
  const onFocusOut = (e: FocusEvent) => {
    const to = e.relatedTarget as Node | null;
    if (to === null || !(e.currentTarget as HTMLElement).contains(to)) p.history.closeMenu(true);
  };
  return (
    <div class="compare" onFocusOut={onFocusOut}>
      <TakeFocus takeFocus={p.takeFocus} target="compare-button" selector=".compare-button" />
      <TakeFocus
        takeFocus={p.takeFocus}
        target="compare-menu"
        selector={[`#${MENU_ID} [role="menuitem"]`, ".compare-button"]}
      />
      <button
        type="button"
        class="compare-button"
        aria-haspopup="menu"
        aria-expanded={p.compareOpen}
        aria-controls={p.compareOpen ? MENU_ID : undefined}
        title="Compare the map with an earlier scan of this folder"
        onClick={() => p.history.toggleMenu()}
      >
        Compare with…
      </button>
      {p.compareOpen && (
        <div class="compare-popup">
          {p.storedScansError !== null ? (
            <p class="compare-note" role="alert">
              {p.storedScansError}
            </p>
          ) : scans === null ? (
            <p class="compare-note">Looking for earlier scans…</p>
          ) : scans.length === 0 ? (
            <p class="compare-note">
              No earlier scan of this folder is stored yet. Scan it again later to see what grew.
            </p>
          ) : (
            <div
              id={MENU_ID}
              role="menu"
              aria-label="Earlier scans of this folder"
              onKeyDown={onKey}
            >
              {scans.map((s) => (
                <button
                  type="button"
                  key={s.id}
                  role="menuitem"
                  class={p.comparison?.id === s.id ? "compare-item current" : "compare-item"}
                  aria-current={p.comparison?.id === s.id ? "true" : undefined}
                  onClick={() => void p.history.compareWith(s.id)}
                >
                  {scanChoice(s, p.rootSize)}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

/** What the bar says the map is compared with: "Compared with 14 Dec, 09:05 · +2.3 GB since". */
export function comparedText(since: ComparedScan, now: number | null, nowMs?: number): string {
  const text = `Compared with the scan of ${scanDate(since.time, nowMs)}, then ${formatSize(since.total)}`;
  return now === null ? text : `${text} · ${sinceText(now, since.total)}`;
}

/** Under the header while the map is compared: what with, "What grew?" and "Stop comparing". */
export function CompareBar({
  comparison,
  rootSize,
  grewOpen,
  history,
  takeFocus,
}: Pick<PageState, "comparison" | "rootSize" | "grewOpen"> &
  CompareCalls & { takeFocus: FocusTaker }) {
  if (comparison === null) return null;
  return (
    <div class="compare-bar" role="region" aria-label="Comparison">
      <TakeFocus
        takeFocus={takeFocus}
        target="grew-button"
        selector={[".grew-button", ".compare-button"]}
      />
      <span class="compare-text">{comparedText(comparison, rootSize)}</span>
      <button
        type="button"
        class="grew-button"
        aria-pressed={grewOpen}
        onClick={() => history.toggleGrew()}
      >
        What grew?
      </button>
      <button type="button" class="compare-stop" onClick={() => void history.stop()}>
        Stop comparing
      </button>
    </div>
  );
}

/** A list row's change since the scan compared: "+2.3 GB", "−20 MB", or that it was not stored. */
export function GrowthCell({ change }: { change: Change }) {
  const by = change.kind === "known" ? change.by : 0;
  return (
    <span class={`row-growth ${by < 0 ? "down" : by > 0 ? "up" : ""}`} aria-hidden="true">
      {changeText(change)}
    </span>
  );
}

/** The legend of the map's colours while it is compared. */
export function GrowthLegend({ threshold }: { threshold: number }) {
  return (
    <div class="legend growth-legend">
      <span class="growth-end">shrank</span>
      <span
        class="growth-scale"
        role="list"
        aria-label="Colours of the map: how much each item changed"
      >
        {GROWTH_LEGEND.map((e) => (
          <span
            key={e.step}
            role="listitem"
            class="growth-swatch"
            style={{ background: e.color }}
            title={e.means}
            aria-label={e.means}
          />
        ))}
      </span>
      <span class="growth-end">grew</span>
      <span class="growth-note">
        grey: about the same, or not known; items under {formatSize(threshold)} were not stored
      </span>
    </div>
  );
}

/**
 * The panel's lines on how the item changed since the scan compared (only while the page compares:
 * a comparison left from an earlier page is not this one's), and on what came back.
 */
export function GrowthNotes({
  selection,
  compared,
}: {
  selection: Explanation;
  compared: boolean;
}) {
  const grew = compared ? (selection.grew ?? null) : null;
  const back = selection.came_back ?? null;
  if (grew === null && back === null) return null;
  return (
    <>
      {grew !== null && (
        <p class={grew.by > 0 ? "panel-grew up" : "panel-grew"} title={signedSize(grew.by)}>
          {grew.text}
        </p>
      )}
      {back !== null && <p class="panel-came-back">{back.text}</p>}
    </>
  );
}
