import { describe, expect, it } from "vitest";
import {
  cutName,
  duration,
  formatShare,
  formatSize,
  freeSpace,
  madeOn,
  groupDigits,
  itemDescription,
  lastTouched,
  ruleNote,
  tierColor,
  tierLabel,
} from "../src/format";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1 KB"],
    [1499, "1 KB"],
    [1500, "2 KB"],
    [999_499, "999 KB"],
    [999_500, "1000 KB"],
    [1_500_000, "2 MB"],
    [999_999_999, "1000 MB"],
    [1_000_000_000, "1.0 GB"],
    [1_050_000_000, "1.1 GB"],
    [9_940_000_000, "9.9 GB"],
    [9_950_000_000, "10.0 GB"],
    [9_999_999_999, "10.0 GB"],
    [10_000_000_000, "10 GB"],
    [10_500_000_000, "11 GB"],
    [1_234_000_000_000, "1234 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("cutName", () => {
  it.each([
    ["short", "short"],
    ["exactly-18-chars-x", "exactly-18-chars-x"],
    ["nineteen-characters", "nineteen-characte…"],
    ["a-rather-long-folder-name", "a-rather-long-fol…"],
  ])("%s → %s", (name, shown) => {
    expect(cutName(name)).toBe(shown);
  });

  it("counts UTF-16 code units", () => {
    const emoji = "📦".repeat(9); // 18 code units
    expect(cutName(emoji)).toBe(emoji);
    expect(cutName(`${emoji}x`)).toBe(`${emoji.slice(0, 17)}…`);
  });
});

describe("lastTouched", () => {
  it.each([
    [0, "today"],
    [1, "yesterday"],
    [2, "2 days ago"],
    [400, "400 days ago"],
  ])("%d → %s", (days, text) => {
    expect(lastTouched(days)).toBe(text);
  });
});

describe("tier tables", () => {
  it("falls back to unknown for a tier string it does not know", () => {
    expect(tierColor("safe")).toBe("#77ad57");
    expect(tierColor("weird")).toBe("#a8a69e");
    expect(tierLabel("your-files")).toBe("Your files");
    expect(tierLabel("weird")).toBe("Unknown");
  });

  it("groups digits the English way", () => {
    expect(groupDigits(1234, "en-US")).toBe("1,234");
    expect(groupDigits(12, "en-US")).toBe("12");
  });
});

describe("itemDescription", () => {
  const item = { name: "node_modules", size: 14_000_000, tier: "caution", is_dir: true };
  it.each([
    [
      { rule_name: "Node.js project dependencies" },
      "node_modules, Node.js project dependencies, 14 MB, Caution, folder",
    ],
    [{ rule_name: null }, "node_modules, 14 MB, Caution, folder"],
    [{ rule_name: null, is_dir: false, tier: "bogus" }, "node_modules, 14 MB, Unknown"],
    // A rule named as the folder is said once.
    [
      { name: "Videos", rule_name: "Videos", tier: "your-files" },
      "Videos, 14 MB, Your files, folder",
    ],
  ])("%j", (more, text) => {
    expect(itemDescription({ ...item, ...more })).toBe(text);
  });
});

describe("ruleNote", () => {
  // [name, rule name, what shows beside the name]
  it.each([
    ["node_modules", "Node.js project dependencies", "Node.js project dependencies"],
    ["Videos", "Videos", null],
    ["videos", "Videos", null],
    ["Videos", " Videos ", null],
    ["Videos", "Videos folder", "Videos folder"],
    ["Videos", null, null],
    ["Videos", "", null],
  ])("%j with rule %j → %j", (name, rule_name, note) => {
    expect(ruleNote({ name, rule_name })).toBe(note);
  });
});

describe("duration", () => {
  // [seconds, text]
  it.each([
    [0, "under a second"],
    [0.04, "under a second"],
    [0.999, "under a second"],
    [1, "1.0 s"],
    [4.25, "4.2 s"],
    // Never "60.0 s": a time cut to a tenth stays below the minute.
    [59.97, "59.9 s"],
    [60, "1 min"],
    [125.4, "2 min 5 s"],
    [3599.6, "1 h"],
    [3720, "1 h 2 min"],
    [Number.NaN, null],
    [-1, null],
    [Number.POSITIVE_INFINITY, null],
  ])("%d s → %j", (seconds, text) => {
    expect(duration(seconds)).toBe(text);
  });
});

describe("formatShare", () => {
  // [part, whole, text]: a sliver is never "0%" and all but a sliver never "100%".
  it.each([
    [12, 100, "12%"],
    [125, 1000, "13%"],
    [0, 100, "0%"],
    [1, 1000, "<1%"],
    [10, 1000, "1%"],
    [996, 1000, ">99%"],
    [994, 1000, "99%"],
    [100, 100, "100%"],
    [5, 0, "0%"],
  ])("%d of %d → %s", (part, whole, text) => {
    expect(formatShare(part, whole)).toBe(text);
  });
});

describe("freeSpace", () => {
  it("writes both figures in the page's units", () => {
    expect(freeSpace({ total: 250_000_000_000, free: 48_200_000_000 })).toBe(
      "48 GB free of 250 GB",
    );
    expect(freeSpace({ total: 8_000_000_000, free: 512_000_000 })).toBe("512 MB free of 8.0 GB");
  });
});

describe("madeOn", () => {
  it("writes a known time in the reader's locale and an unknown one as null", () => {
    expect(madeOn(1_700_000_000, "en-US", "UTC")).toBe("Nov 14, 2023, 10:13 PM");
    expect(madeOn(0)).toBeNull();
  });
});
