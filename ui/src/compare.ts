// What the page says and draws of a comparison with a stored scan: how much an item grew, the
// colour scale of the map in comparison mode, and the texts of stored scans. Pure, so it is
// tested without a DOM.
import { formatSize } from "./format";
import type { StoredScan, SubNode } from "./types";

/** The minus sign the page writes before a size that went down. */
const MINUS = "\u2212";

/** A change of size as the rows write it: "+2.3 GB", "−20 MB", or "no change". */
export function signedSize(by: number): string {
  if (by === 0) return "no change";
  return `${by > 0 ? "+" : MINUS}${formatSize(Math.abs(by))}`;
}

/**
 * What a comparison knows of one item: nothing (the record carries no `was`: the page made the
 * item, or no comparison is set), its change, or that the scan compared did not store it, which
 * says only that it was absent or smaller than `threshold` then.
 */
export type Change =
  | { kind: "none" }
  | { kind: "known"; by: number }
  | { kind: "unstored"; size: number; threshold: number };

export function changeOf(item: { size: number; was?: number | null }, threshold: number): Change {
  if (item.was === undefined) return { kind: "none" };
  if (item.was === null) return { kind: "unstored", size: item.size, threshold };
  return { kind: "known", by: item.size - item.was };
}

/** What the list's row shows for an item's change; null when nothing is known. */
export function changeText(change: Change): string | null {
  switch (change.kind) {
    case "none":
      return null;
    case "known":
      return signedSize(change.by);
    case "unstored":
      // Smaller items are not stored with a scan, so "new" alone could be untrue; one that is
      // small now too may have been there all along at any size under the threshold.
      return change.size < change.threshold
        ? `under ${formatSize(change.threshold)}`
        : `new or under ${formatSize(change.threshold)}`;
  }
}

/**
 * The same for a screen reader: the row's text as it shows (a name read out holds what is seen),
 * with what it is measured from: "+2.3 GB since then".
 */
export function changeWords(change: Change): string | null {
  const text = changeText(change);
  if (text === null) return null;
  if (change.kind !== "unstored") return `${text} since then`;
  return change.size < change.threshold
    ? `${text}, too small to compare`
    : `${text}, not in that scan`;
}

/** What "What grew?" says an item grew by: its change, or at most its size when it was not stored. */
export function grewBy(item: { by: number; was: number | null }): string {
  return item.was === null ? `up to ${signedSize(item.by)}` : signedSize(item.by);
}

/**
 * The fewest bytes the item grew by: its change, or for an item the scan did not store, what it
 * holds now beyond the most it can have held then. 0 when nothing is known.
 */
export function leastChange(change: Change): number {
  if (change.kind === "known") return change.by;
  if (change.kind === "unstored") return Math.max(0, change.size - change.threshold);
  return 0;
}

/**
 * The map's colour scale: blue for what shrank, orange for what grew, each in three steps from
 * light to dark, and between them a grey lighter than any step for what stayed about the same or
 * is not known, so that what changed stands out. Blue and orange stay apart for every common kind
 * of colour blindness, and each step away from the middle is darker, so the scale reads in grey
 * too (the rows say the sign in words).
 */
export const GROWTH_COLORS = {
  shrank: ["#9cc1e6", "#6fa3d6", "#2c6fb7"],
  same: "#d9d7cf",
  grew: ["#f6b26b", "#f08c3a", "#c2510c"],
} as const;

/**
 * The step of a change on the scale, −3 to 3, by its size against `base` (the folder the map
 * shows): under 0.1% of it counts as about the same, then under 1%, under 10%, and 10% or more.
 */
export function growthStep(by: number, base: number): number {
  if (by === 0) return 0;
  const share = base > 0 ? Math.abs(by) / base : 1;
  const step = share < 0.001 ? 0 : share < 0.01 ? 1 : share < 0.1 ? 2 : 3;
  return by < 0 ? -step : step;
}

export function stepColor(step: number): string {
  if (step === 0) return GROWTH_COLORS.same;
  const i = Math.min(Math.abs(step), 3) - 1;
  return step < 0 ? GROWTH_COLORS.shrank[i] : GROWTH_COLORS.grew[i];
}

/** An item's fill on the map in comparison mode, its change against the folder shown. */
export function growthColor(
  item: { size: number; was?: number | null },
  base: number,
  threshold: number,
): string {
  return stepColor(growthStep(leastChange(changeOf(item, threshold)), base));
}

/** The legend of the scale, from what shrank most to what grew most, each with what it means. */
export const GROWTH_LEGEND: ReadonlyArray<{ step: number; color: string; means: string }> = [
  -3, -2, -1, 0, 1, 2, 3,
].map((step) => ({ step, color: stepColor(step), means: stepMeaning(step) }));

function stepMeaning(step: number): string {
  if (step === 0) return "about the same, or not known";
  const how = step < 0 ? "shrank" : "grew";
  const by = ["by under 1%", "by 1% to 10%", "by 10% or more"][Math.abs(step) - 1];
  return `${how} ${by} of the folder shown`;
}

/** The text of a total's change between a stored scan and now: "+2.3 GB since". */
export function sinceText(now: number, then: number): string {
  return now === then ? "no change since" : `${signedSize(now - then)} since`;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/**
 * When a scan was made: "14 Dec, 09:05", with the year when it is not this year's ("14 Dec 2025,
 * 09:05"), in local time, or in UTC when `utc` is set.
 */
export function scanDate(seconds: number, nowMs: number = Date.now(), utc = false): string {
  const d = new Date(seconds * 1000);
  const now = new Date(nowMs);
  const [y, m, day, h, min] = utc
    ? [d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes()]
    : [d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes()];
  const thisYear = utc ? now.getUTCFullYear() : now.getFullYear();
  const two = (n: number) => String(n).padStart(2, "0");
  const year = y === thisYear ? "" : ` ${y}`;
  return `${day} ${MONTHS[m]}${year}, ${two(h)}:${two(min)}`;
}

/** The welcome screen's recent scans: the newest of each folder, newest first, `most` at most. */
export function recentScans(scans: readonly StoredScan[], most = 5): StoredScan[] {
  const seen = new Set<string>();
  const out: StoredScan[] = [];
  for (const s of [...scans].sort((a, b) => b.time - a.time || b.id - a.id)) {
    if (seen.has(s.root)) continue;
    seen.add(s.root);
    out.push(s);
    if (out.length === most) break;
  }
  return out;
}

/** A view's children with the change each shows, for the row and its description. */
export function childChange(node: SubNode, threshold: number | null): Change {
  return threshold === null ? { kind: "none" } : changeOf(node, threshold);
}
