import { describe, expect, it } from "vitest";
import {
  GROWTH_COLORS,
  GROWTH_LEGEND,
  changeOf,
  changeText,
  changeWords,
  growthColor,
  growthStep,
  recentScans,
  scanDate,
  sinceText,
  stepColor,
} from "../src/compare";
import { scanChoice, offeredScans, comparedText } from "../src/screens/Compare";
import { grewLine, grewTail } from "../src/screens/Grew";
import { recentLabel } from "../src/screens/Recent";
import type { GrowthItem, StoredScan } from "../src/types";

const MiB = 1024 * 1024;
const GB = 1e9;
const MB = 1e6;

describe("an item's change since the scan compared", () => {
  // [case, size now, was (undefined: the record has no "was"), threshold, row text, words]
  it.each([
    ["grew", 3.5 * GB, 1.2 * GB, MiB, "+2.3 GB", "+2.3 GB since then"],
    ["shrank", 30 * MB, 50 * MB, MiB, "\u221220 MB", "\u221220 MB since then"],
    ["unchanged", 7 * MB, 7 * MB, MiB, "no change", "no change since then"],
    ["by one byte", 4097, 4096, MiB, "+1 B", "+1 B since then"],
    // Emptied since: a place a clean took down to nothing.
    ["gone to nothing", 0, 2 * GB, MiB, "\u22122.0 GB", "\u22122.0 GB since then"],
    // Not stored then: it may have been absent, or smaller than what a scan stores.
    [
      "not stored then",
      100 * MiB,
      null,
      MiB,
      "new or under 1 MB",
      "new or under 1 MB, not in that scan",
    ],
    [
      "not stored then, with a larger threshold",
      100 * MiB,
      null,
      10 * MB,
      "new or under 10 MB",
      "new or under 10 MB, not in that scan",
    ],
    // Small then and now, or new: nothing can be said but that.
    ["small now too", 300_000, null, MiB, "under 1 MB", "under 1 MB, too small to compare"],
    [
      "just at the threshold now",
      MiB,
      null,
      MiB,
      "new or under 1 MB",
      "new or under 1 MB, not in that scan",
    ],
    // The page's own rows (summed smaller items) carry no "was": nothing is said of them.
    ["no record of it", 5 * MB, undefined, MiB, null, null],
  ])("%s", (_, size, was, threshold, text, words) => {
    const change = changeOf(was === undefined ? { size } : { size, was }, threshold);
    expect(changeText(change)).toBe(text);
    expect(changeWords(change)).toBe(words);
  });
});

describe("the map's colours while compared", () => {
  const [s1, s2, s3] = GROWTH_COLORS.shrank;
  const [g1, g2, g3] = GROWTH_COLORS.grew;
  const same = GROWTH_COLORS.same;
  const view = 100 * GB;
  // [case, size now, was, the folder shown's size, colour]
  it.each([
    ["grew by 10% of the folder shown", 12 * GB, 2 * GB, view, g3],
    ["grew by 5%", 6 * GB, 1 * GB, view, g2],
    ["grew by 0.5%", 1.5 * GB, 1 * GB, view, g1],
    ["grew by under 0.1%: about the same", 1.05 * GB, 1 * GB, view, same],
    ["unchanged", 4 * GB, 4 * GB, view, same],
    ["shrank by 20%", 5 * GB, 25 * GB, view, s3],
    ["shrank by 2%", 1 * GB, 3 * GB, view, s2],
    ["shrank by 0.2%", 0.8 * GB, 1 * GB, view, s1],
    // Not stored then, and 10 GB now: it grew by at least 10 GB less the threshold.
    ["not stored then, large now", 20 * GB, null, view, g3],
    ["not stored then, under the threshold now: not known", 512 * 1024, null, view, same],
    ["no record of it", 3 * GB, undefined, view, same],
    // An empty folder shown: any change is all of it.
    ["in a folder that holds nothing now", 0, 4096, 0, s3],
  ])("%s", (_, size, was, base, color) => {
    const item = was === undefined ? { size } : { size, was };
    expect(growthColor(item, base, MiB)).toBe(color);
  });

  it("steps by the change's share of the folder shown, the same each way", () => {
    // [share of the folder shown, step]
    const rows: Array<[number, number]> = [
      [0.0009, 0],
      [0.001, 1],
      [0.0099, 1],
      [0.01, 2],
      [0.0999, 2],
      [0.1, 3],
      [1, 3],
    ];
    for (const [share, step] of rows) {
      expect(growthStep(share * 1000, 1000), `+${share}`).toBe(step);
      expect(growthStep(-share * 1000, 1000), `-${share}`).toBe(-step);
    }
  });

  /** Relative luminance of "#rrggbb", as WCAG defines it. */
  const luminance = (hex: string) => {
    const [r, g, b] = [1, 3, 5].map((i) => {
      const c = parseInt(hex.slice(i, i + 2), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };

  it("darkens with every step away from the middle on both sides, so it reads without hue", () => {
    const steps = GROWTH_LEGEND.map((e) => e.color);
    expect(steps).toEqual([s3, s2, s1, same, g1, g2, g3]);
    for (const side of [GROWTH_COLORS.shrank, GROWTH_COLORS.grew]) {
      const l = [same, ...side].map(luminance);
      for (let i = 1; i < l.length; i++) expect(l[i]).toBeLessThan(l[i - 1]);
    }
  });

  it("keeps the two sides apart in hue: blue for shrank, orange for grew, no red or green", () => {
    const hue = (hex: string) => {
      const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
      const max = Math.max(r, g, b);
      const d = max - Math.min(r, g, b);
      const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
      return (h * 60 + 360) % 360;
    };
    for (const c of GROWTH_COLORS.shrank) expect(hue(c)).toBeGreaterThan(195);
    for (const c of GROWTH_COLORS.shrank) expect(hue(c)).toBeLessThan(225);
    for (const c of GROWTH_COLORS.grew) expect(hue(c)).toBeGreaterThan(20);
    for (const c of GROWTH_COLORS.grew) expect(hue(c)).toBeLessThan(40);
  });

  it("names every step of the legend for a screen reader", () => {
    expect(GROWTH_LEGEND.map((e) => e.means)).toEqual([
      "shrank by 10% or more of the folder shown",
      "shrank by 1% to 10% of the folder shown",
      "shrank by under 1% of the folder shown",
      "about the same, or not known",
      "grew by under 1% of the folder shown",
      "grew by 1% to 10% of the folder shown",
      "grew by 10% or more of the folder shown",
    ]);
    expect(stepColor(7)).toBe(g3);
  });
});

describe("texts of stored scans", () => {
  // 14 Dec 2026, 09:05 UTC, seen in 2026 and in 2027.
  const dec14 = Date.UTC(2026, 11, 14, 9, 5) / 1000;
  it.each([
    ["this year", dec14, Date.UTC(2026, 11, 20), "14 Dec, 09:05"],
    ["an earlier year", dec14, Date.UTC(2027, 0, 4), "14 Dec 2026, 09:05"],
    [
      "midnight, single digits",
      Date.UTC(2027, 0, 4, 0, 7) / 1000,
      Date.UTC(2027, 0, 4),
      "4 Jan, 00:07",
    ],
  ])("a date %s", (_, seconds, now, text) => {
    expect(scanDate(seconds, now, true)).toBe(text);
  });

  it.each([
    [42.3 * GB, 40 * GB, "+2.3 GB since"],
    [40 * GB, 40.02 * GB, "\u221220 MB since"],
    [40 * GB, 40 * GB, "no change since"],
  ])("the total now %d against %d then: %s", (now, then, text) => {
    expect(sinceText(now, then)).toBe(text);
  });

  const scan = (id: number, root: string, time: number, total = GB): StoredScan => ({
    id,
    root,
    time,
    total,
    entries: 10,
    errors: 0,
  });

  it("offers each earlier scan with its date, its total and the change since, not the one shown", () => {
    const now = Date.now() / 1000;
    const scans = [scan(3, "/h", now, 42.3 * GB), scan(2, "/h", now - 60, 40 * GB)];
    const offered = offeredScans(scans, 3);
    expect(offered.map((s) => s.id)).toEqual([2]);
    expect(scanChoice(offered[0], 42.3 * GB)).toBe(`${scanDate(now - 60)} · 40 GB · +2.3 GB since`);
    // Before the folder's size is known, no change is claimed.
    expect(scanChoice(offered[0], null)).toBe(`${scanDate(now - 60)} · 40 GB`);
    // Before the back end told which is the scan shown, all are offered.
    expect(offeredScans(scans, null)).toHaveLength(2);
    expect(comparedText({ ...offered[0], threshold: MiB }, 39 * GB)).toBe(
      `Compared with the scan of ${scanDate(now - 60)}, then 40 GB · \u22121.0 GB since`,
    );
  });

  it("lists the newest scan of each folder, newest first, five at most", () => {
    const scans = [
      scan(1, "/a", 100),
      scan(2, "/b", 200),
      scan(3, "/a", 300),
      scan(4, "/c", 250),
      scan(5, "/d", 50),
      scan(6, "/e", 40),
      scan(7, "/f", 30),
      // The same second: the later id is the later scan.
      scan(8, "/b", 200),
    ];
    expect(recentScans(scans).map((s) => [s.id, s.root])).toEqual([
      [3, "/a"],
      [4, "/c"],
      [8, "/b"],
      [5, "/d"],
      [6, "/e"],
    ]);
    expect(recentScans([])).toEqual([]);
    expect(recentLabel(scan(9, "/home/u/Projects", 300, 4.5 * GB), "/home/u")).toBe(
      `~/Projects · 4.5 GB · ${scanDate(300)}`,
    );
  });
});

describe("the rows of What grew?", () => {
  const item = (more: Partial<GrowthItem>): GrowthItem => ({
    path: "/home/u/.cache/pip",
    name: "pip",
    size: 3.5 * GB,
    was: 1.2 * GB,
    by: 2.3 * GB,
    is_dir: true,
    tier: "safe",
    rule_name: "pip cache",
    ...more,
  });
  it.each([
    ["grown", item({}), "was 1.2 GB, now 3.5 GB", ", Safe to clean, folder"],
    [
      "not stored then",
      item({ was: null, size: 100 * MB, by: 100 * MB, rule_name: null, is_dir: false }),
      "not in that scan (new, or under 1 MB then), now 100 MB",
      ", Safe to clean",
    ],
  ])("%s", (_, it_, line, words) => {
    expect(grewLine(it_, MiB)).toBe(line);
    expect(grewTail(it_)).toBe(words);
  });
});
