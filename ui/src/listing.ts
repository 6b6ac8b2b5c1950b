// The item list's order and filters: pure, so the list and its tests share them. Filters choose
// among the rows of the folder shown; a row stays a whole item, its size everything in it.
import { lastTouched } from "./format";
import type { SubNode, Tier } from "./types";

export type SortKey = "name" | "size" | "share" | "touched";
export type SortDirection = "ascending" | "descending";
export interface SortOrder {
  key: SortKey;
  direction: SortDirection;
}

/** The list's columns, in order, with what each header says. */
export const COLUMNS: ReadonlyArray<readonly [SortKey, string]> = [
  ["name", "Name"],
  ["size", "Size"],
  ["share", "Share"],
  ["touched", "Last touched"],
];

export const BY_SIZE: SortOrder = { key: "size", direction: "descending" };

/**
 * The order a header's click gives: the other direction for the column already sorted by, else
 * the column's first (names A to Z, the largest first, the longest untouched first).
 */
export function nextOrder(current: SortOrder, key: SortKey): SortOrder {
  if (current.key === key)
    return { key, direction: current.direction === "ascending" ? "descending" : "ascending" };
  return { key, direction: key === "name" || key === "touched" ? "ascending" : "descending" };
}

export interface Filters {
  tier: Tier | "all";
  /** Bytes an item must pass; 0: any size. */
  larger: number;
  /** Whole days since anything below an item changed, at least; 0: any age. */
  untouchedDays: number;
}

export const NO_FILTERS: Filters = { tier: "all", larger: 0, untouchedDays: 0 };

export const TIER_CHOICES: ReadonlyArray<readonly [Filters["tier"], string]> = [
  ["all", "Every tier"],
  ["safe", "Safe to clean"],
  ["caution", "Caution"],
  ["your-files", "Your files"],
  ["system", "System"],
  ["unknown", "Unknown"],
];

const MB = 1_000_000;
export const SIZE_CHOICES: ReadonlyArray<readonly [number, string]> = [
  [0, "Any size"],
  [10 * MB, "Over 10 MB"],
  [100 * MB, "Over 100 MB"],
  [1000 * MB, "Over 1 GB"],
];

export const AGE_CHOICES: ReadonlyArray<readonly [number, string]> = [
  [0, "Any age"],
  [30, "Not touched for a month"],
  [365, "Not touched for a year"],
  [3 * 365, "Not touched for 3 years"],
];

export function filtering(f: Filters): boolean {
  return f.tier !== "all" || f.larger > 0 || f.untouchedDays > 0;
}

/** What the list and the confirmation say while a filter is on. */
export const WHOLE_ITEMS = "Filtered list: a clean takes the item whole, with everything in it.";

const DAY = 86_400;

/** Whole days from `touched` (seconds) to `now`; a time ahead of now counts as today. */
export function daysSince(touched: number, now: number): number {
  return Math.max(0, Math.floor((now - touched) / DAY));
}

/**
 * The "Last touched" column's text, short enough for it: "today", "12 days ago", "5 months ago",
 * "7 years ago"; "—" when it is not known.
 */
export function touchedText(touched: number | null | undefined, now: number): string {
  if (touched === null || touched === undefined) return "—";
  const days = daysSince(touched, now);
  if (days < 60) return lastTouched(days);
  // Rounded: from 60 days on, always two or more of either.
  if (days < 730) return `${Math.round(days / 30.44)} months ago`;
  return `${Math.round(days / 365.25)} years ago`;
}

/** Whether a row passes the filters. Rows that stand for no item of their own never do. */
export function passes(node: SubNode, f: Filters, now: number): boolean {
  if (!filtering(f)) return true;
  if (node.loose) return false;
  if (f.tier !== "all" && (node.unreadable ? "unknown" : node.tier) !== f.tier) return false;
  if (node.size <= f.larger) return false;
  if (f.untouchedDays > 0) {
    // An item whose age nobody knows is never called old.
    if (node.touched === null || node.touched === undefined) return false;
    if (daysSince(node.touched, now) < f.untouchedDays) return false;
  }
  return true;
}

const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/**
 * The rows the list shows, in its order: those that pass the filters, sorted (a stable sort, so
 * equal rows keep the map's order). Rows without a time go last in either direction; the summed
 * smaller items, which the map draws after the others, stay last in every order.
 */
export function listRows(
  rows: readonly SubNode[],
  order: SortOrder,
  f: Filters,
  now: number,
): SubNode[] {
  const kept = rows.filter((r) => passes(r, f, now));
  const sign = order.direction === "ascending" ? 1 : -1;
  const compare = (a: SubNode, b: SubNode): number => {
    switch (order.key) {
      case "name":
        return sign * byName.compare(a.name, b.name);
      case "size":
      case "share":
        return sign * (a.size - b.size);
      case "touched": {
        const ta = a.touched ?? null;
        const tb = b.touched ?? null;
        if (ta === null || tb === null) return (ta === null ? 1 : 0) - (tb === null ? 1 : 0);
        return sign * (ta - tb);
      }
    }
  };
  const last = kept.filter((r) => r.drawn !== undefined);
  return [...kept.filter((r) => r.drawn === undefined).sort(compare), ...last];
}
