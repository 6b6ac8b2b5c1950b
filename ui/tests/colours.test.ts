// The map's and the legend's colours as the page's style sheet sets them, in both schemes: labels
// readable at WCAG AA on every fill, tiers told apart, the legend's text readable.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { tierColors } from "../src/format";
import {
  DARK_INK,
  LIGHT_INK,
  contrast,
  distance,
  inkOn,
  luminance,
  over,
  parseHex,
} from "../src/sunburst/colour";
import { segmentOpacity } from "../src/sunburst/geometry";
import type { Tier } from "../src/types";

const CSS = readFileSync(new URL("../src/style.css", import.meta.url), "utf8");

/** The custom properties of the first `:root` block after `from` in the style sheet. */
function rootVars(from: number): Record<string, string> {
  const open = CSS.indexOf(":root {", from);
  const body = CSS.slice(open, CSS.indexOf("}", open));
  return Object.fromEntries(
    [...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]),
  );
}

const LIGHT = rootVars(0);
const DARK = { ...LIGHT, ...rootVars(CSS.indexOf("@media (prefers-color-scheme: dark)")) };
const SCHEMES = [
  ["light", LIGHT],
  ["dark", DARK],
] as const;
const TIERS = Object.keys(tierColors) as Tier[];

/** A ring's fills in a scheme, as the chart picks them: tiers, then a folder's files together. */
function fills(vars: Record<string, string>, ring: "inner" | "outer"): Array<[string, string]> {
  const tiers = TIERS.map((t): [string, string] => [
    t,
    ring === "inner" ? tierColors[t] : vars[`--map-${t}-outer`],
  ]);
  return [...tiers, ["grouped", vars[ring === "inner" ? "--loose-fill" : "--loose-fill-outer"]]];
}

describe("colour arithmetic", () => {
  it.each([
    ["#000000", "#ffffff", 21],
    ["#767676", "#ffffff", 4.54],
    ["#777777", "#ffffff", 4.48],
    ["#ffffff", "#ffffff", 1],
  ])("%s on %s: %d", (a, b, ratio) => {
    expect(contrast(a, b)).toBeCloseTo(ratio, 2);
  });

  it("composites as the canvas does and reads only hex colours", () => {
    expect(over("#ffffff", 0.5, "#000000")).toBe("#808080");
    expect(over("#123456", 1, "#abcdef")).toBe("#123456");
    expect(parseHex("#fff")).toEqual([255, 255, 255]);
    expect(parseHex("rgb(1, 2, 3)")).toBeNull();
    expect(luminance("#000")).toBe(0);
  });

  it("inks a fill in whichever of dark and white reads better", () => {
    expect(inkOn("#ffffff")).toBe(DARK_INK);
    expect(inkOn("#000000")).toBe(LIGHT_INK);
    expect(inkOn("#767676")).toBe(LIGHT_INK);
  });
});

describe.each(SCHEMES)("the %s scheme", (_, vars) => {
  it("sets every colour the map reads", () => {
    for (const ring of ["inner", "outer"] as const)
      for (const [key, fill] of fills(vars, ring)) {
        expect(parseHex(fill ?? ""), `${ring} ${key}`).not.toBeNull();
      }
  });

  // The canvas is transparent: its fills are seen over the page's own surface.
  const page = vars["--surface-0"];
  const states = [
    ["resting", segmentOpacity(false)],
    ["raised", segmentOpacity(true)],
  ] as const;

  it.each(["inner", "outer"] as const)("writes labels on the %s ring at AA", (ring) => {
    for (const [key, fill] of fills(vars, ring))
      for (const [state, alpha] of states) {
        const seen = over(fill, alpha, page);
        expect(contrast(inkOn(seen), seen), `${key} ${state} ${seen}`).toBeGreaterThanOrEqual(4.5);
      }
  });

  it.each(["inner", "outer"] as const)("tells every fill of the %s ring apart", (ring) => {
    // Three times the smallest step an eye tells apart, resting and raised alike.
    for (const [, alpha] of states) {
      const seen = fills(vars, ring).map(([key, fill]) => [key, over(fill, alpha, page)] as const);
      for (const [i, [a, x]] of seen.entries())
        for (const [b, y] of seen.slice(i + 1)) {
          expect(distance(x, y), `${a} / ${b}`).toBeGreaterThanOrEqual(0.06);
        }
    }
  });

  it("keeps the outer ring's tints in colour, not grey", () => {
    // The tinted tiers keep a hue the eye names, system's blue included: their channels stay
    // apart (faded over the dark page, the old tints kept less than half of this).
    for (const t of ["safe", "caution", "your-files", "system"] as const) {
      const seen = over(vars[`--map-${t}-outer`], segmentOpacity(false), page);
      const [r, g, b] = parseHex(seen)!;
      expect(Math.max(r, g, b) - Math.min(r, g, b), t).toBeGreaterThanOrEqual(40);
    }
  });

  it("writes the legend's words and the tooltip at AA", () => {
    expect(contrast(vars["--text-muted"], page)).toBeGreaterThanOrEqual(4.5);
    expect(contrast(vars["--surface-0"], vars["--text-primary"])).toBeGreaterThanOrEqual(4.5);
  });
});
