// Texts of the detail panel and of the clean that it offers.
import { formatSize, lastTouched } from "./format";
import type { CleanOutcome, Explanation } from "./types";

/** A text field counts only when it holds a non-empty string. */
export function present(value: string | null | undefined): value is string {
  return typeof value === "string" && value !== "";
}

export interface DetailRow {
  label: string;
  value: string;
  /** Extra class of the value cell. */
  cls?: "orphan" | "mono";
}

export function detailRows(e: Explanation): DetailRow[] {
  const rows: DetailRow[] = [{ label: "Size", value: formatSize(e.size) }];
  if (present(e.regenerates)) rows.push({ label: "Comes back?", value: e.regenerates });
  if (present(e.owner)) {
    rows.push(
      e.owner_installed === false
        ? { label: "Owned by", value: e.owner, cls: "orphan" }
        : { label: "Owned by", value: e.owner },
    );
  }
  if (e.modified_days !== null && e.modified_days !== undefined) {
    rows.push({ label: "Last touched", value: lastTouched(e.modified_days) });
  }
  if (present(e.cleaner_display))
    rows.push({ label: "Official cleaner", value: e.cleaner_display, cls: "mono" });
  return rows;
}

export function cleanButtonLabel(e: Explanation): string {
  return `✦ Clean safely · free ${formatSize(e.size)}`;
}

/** The sentence of the confirmation strip: it depends on `cleaner_display` and the tier only. */
export function confirmSentence(e: Explanation): string {
  const how = present(e.cleaner_display)
    ? `Runs ${e.cleaner_display}`
    : "Moves to Trash (undoable)";
  const warn = e.tier === "caution" ? " (re-downloading this later may take a while)" : "";
  return `${how}${warn}.`;
}

export function cleanToast(o: CleanOutcome): string {
  const how = o.method === "trash" ? o.detail : `ran ${o.detail}`;
  return `Freed ${formatSize(o.freed)} · ${how}`;
}
