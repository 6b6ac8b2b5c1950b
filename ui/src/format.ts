import type { Tier } from "./types";

/**
 * Colour of each safety tier, the same in the light and the dark scheme: the disk map's inner ring,
 * the list's marks and the legend. Each is light enough for the map's dark labels at AA over either
 * scheme's page; the outer ring's tints are the page's `--map-<tier>-outer`.
 */
export const tierColors: Record<Tier, string> = {
  safe: "#77ad57",
  caution: "#ca8e2c",
  "your-files": "#e57573",
  system: "#7c9eca",
  unknown: "#a8a69e",
};

export const tierLabels: Record<Tier, string> = {
  safe: "Safe to clean",
  caution: "Caution",
  "your-files": "Your files",
  system: "System",
  unknown: "Unknown",
};

/** What the legend can show: a tier, a folder's items shown together, a folder not read. */
export type LegendKey = Tier | "grouped" | "unreadable";

/** Legend entries in display order; the legend shows those on the map. */
export const legendEntries: ReadonlyArray<readonly [LegendKey, string]> = [
  ["safe", " safe to clean"],
  ["caution", " caution"],
  ["your-files", " your files"],
  ["system", " system"],
  ["unknown", " unknown"],
  ["grouped", " rest of a folder"],
  ["unreadable", " can't be read"],
];

/** A tier string as received, as one of the known tiers; anything unexpected is "unknown". */
export function tierKey(tier: string): Tier {
  return Object.hasOwn(tierColors, tier) ? (tier as Tier) : "unknown";
}

/** Colour of a tier string as received; anything unexpected draws as "unknown". */
export function tierColor(tier: string): string {
  return tierColors[tierKey(tier)];
}

export function tierLabel(tier: string): string {
  return tierLabels[tierKey(tier)];
}

/**
 * n / d rounded to the nearest integer, an exact half rounding up, in integer
 * arithmetic so that halves are not lost to binary fractions (n, d ≥ 0 integers).
 */
function roundDiv(n: number, d: number): number {
  const r = n % d;
  return (n - r) / d + (r * 2 >= d ? 1 : 0);
}

/**
 * Byte count as text with decimal units (1 KB = 1000 bytes). The unit is chosen
 * before rounding, so 999500 bytes read "1000 KB".
 */
export function formatSize(bytes: number): string {
  if (bytes >= 1e10) return `${roundDiv(bytes, 1e9)} GB`;
  if (bytes >= 1e9) {
    const tenths = roundDiv(bytes, 1e8);
    return `${Math.floor(tenths / 10)}.${tenths % 10} GB`;
  }
  if (bytes >= 1e6) return `${roundDiv(bytes, 1e6)} MB`;
  if (bytes >= 1e3) return `${roundDiv(bytes, 1e3)} KB`;
  return `${bytes} B`;
}

/** A count with the locale's digit grouping (1,234 in an English locale). */
export function groupDigits(n: number, locale?: string): string {
  return n.toLocaleString(locale);
}

/** A name of more than 18 UTF-16 code units keeps its first 17 and gains "…". */
export function cutName(name: string): string {
  return name.length > 18 ? `${name.slice(0, 17)}…` : name;
}

/** The "Last touched" value for whole days since the last modification. */
export function lastTouched(days: number): string {
  if (days === 0) return "today";
  if (days === 1) return "yesterday";
  return `${days} days ago`;
}

/**
 * What a screen reader says for one item of the list or the disk map: what the list row shows, in
 * its order (name, rule, size, share of the folder when given), then the tier and whether it is a
 * folder.
 */
export function itemDescription(
  item: {
    name: string;
    size: number;
    tier: string;
    rule_name: string | null;
    is_dir: boolean;
  },
  share?: string,
): string {
  const parts = [item.name];
  const rule = ruleNote(item);
  if (rule !== null) parts.push(rule);
  parts.push(formatSize(item.size));
  if (share !== undefined) parts.push(share);
  parts.push(tierLabel(item.tier));
  if (item.is_dir) parts.push("folder");
  return parts.join(", ");
}

/**
 * The rule's name shown beside an item's own, or null when there is none or it only repeats the
 * name ("Videos" for the folder Videos).
 */
export function ruleNote(item: { name: string; rule_name: string | null }): string | null {
  const rule = item.rule_name?.trim() ?? "";
  if (rule === "" || rule.toLocaleLowerCase() === item.name.trim().toLocaleLowerCase()) return null;
  return rule;
}

/**
 * How long a scan took, in the words of a status line: "under a second", "4.2 s", "3 min 5 s".
 * A time that is not a number reads as null: nothing is said of it.
 */
export function duration(seconds: number): string | null {
  if (!Number.isFinite(seconds) || seconds < 0) return null;
  if (seconds < 1) return "under a second";
  if (seconds < 60) return `${(Math.floor(seconds * 10) / 10).toFixed(1)} s`;
  const whole = Math.round(seconds);
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  if (minutes < 60) return rest === 0 ? `${minutes} min` : `${minutes} min ${rest} s`;
  const hours = Math.floor(minutes / 60);
  const mins = minutes % 60;
  return mins === 0 ? `${hours} h` : `${hours} h ${mins} min`;
}

/**
 * What part of `whole` `part` is, as a whole percentage: "12%". A part that is not nothing never
 * reads "0%" ("<1%"), and one that is not all never reads "100%" (">99%").
 */
export function formatShare(part: number, whole: number): string {
  if (!(whole > 0) || part <= 0) return "0%";
  if (part >= whole) return "100%";
  const pct = (part / whole) * 100;
  if (pct < 1) return "<1%";
  if (pct >= 99.5) return ">99%";
  return `${Math.round(pct)}%`;
}

/** The header's line on the volume: "48 GB free of 250 GB". */
export function freeSpace(stats: { total: number; free: number }): string {
  return `${formatSize(stats.free)} free of ${formatSize(stats.total)}`;
}

/** When a scan file's scan was made, in the reader's own words; null when unknown. */
export function madeOn(seconds: number, locale?: string, timeZone?: string): string | null {
  if (!(seconds > 0)) return null;
  return new Date(seconds * 1000).toLocaleString(locale, {
    dateStyle: "medium",
    timeStyle: "short",
    timeZone,
  });
}
