import { describe, expect, it } from "vitest";
import {
  BY_SIZE,
  listRows,
  nextOrder,
  NO_FILTERS,
  touchedText,
  type Filters,
  type SortOrder,
} from "../src/listing";
import { isSearchKey, foundText } from "../src/screens/List";
import { node } from "./fixtures";

const NOW = 1_800_000_000;
const DAY = 86_400;
const GB = 1_000_000_000;

// A folder's rows as the view lists them: largest first, the files shown together among them,
// the summed smaller items after them.
const rows = [
  node("/r/Videos", 5 * GB, [], { tier: "your-files", touched: NOW - 3 * DAY }),
  node("/r/cache", 2 * GB, [], { tier: "safe", touched: NOW - 400 * DAY }),
  node("/r/4 files", 2 * GB, [], { loose: true, touched: null }),
  node("/r/build10", 500_000_000, [], { tier: "safe", touched: NOW - 40 * DAY }),
  node("/r/build9", 500_000_000, [], { tier: "caution", touched: NOW - 2000 * DAY }),
  node("/r/closed", 8192, [], { unreadable: true, tier: "safe", touched: null }),
  node("/r/\u0000", 1000, [], { loose: true, drawn: "rest" }),
];
const names = (order: SortOrder, f: Filters = NO_FILTERS) =>
  listRows(rows, order, f, NOW).map((r) => r.name);

describe("the list's order", () => {
  it.each<[SortOrder, string[]]>([
    [BY_SIZE, ["Videos", "cache", "4 files", "build10", "build9", "closed", "\u0000"]],
    [
      { key: "size", direction: "ascending" },
      ["closed", "build10", "build9", "cache", "4 files", "Videos", "\u0000"],
    ],
    // Numbers in names in their order; case aside.
    [
      { key: "name", direction: "ascending" },
      ["4 files", "build9", "build10", "cache", "closed", "Videos", "\u0000"],
    ],
    [
      { key: "name", direction: "descending" },
      ["Videos", "closed", "cache", "build10", "build9", "4 files", "\u0000"],
    ],
    // The longest untouched first; what has no time goes last either way.
    [
      { key: "touched", direction: "ascending" },
      ["build9", "cache", "build10", "Videos", "4 files", "closed", "\u0000"],
    ],
    [
      { key: "touched", direction: "descending" },
      ["Videos", "build10", "cache", "build9", "4 files", "closed", "\u0000"],
    ],
  ])("%j", (order, expected) => {
    expect(names(order)).toEqual(expected);
  });

  it.each<[SortOrder, SortOrder["key"], SortOrder]>([
    [BY_SIZE, "size", { key: "size", direction: "ascending" }],
    [BY_SIZE, "name", { key: "name", direction: "ascending" }],
    [BY_SIZE, "share", { key: "share", direction: "descending" }],
    [BY_SIZE, "touched", { key: "touched", direction: "ascending" }],
    [{ key: "name", direction: "ascending" }, "name", { key: "name", direction: "descending" }],
  ])("from %j a click on %s gives %j", (from, key, to) => {
    expect(nextOrder(from, key)).toEqual(to);
  });
});

describe("the list's filters", () => {
  it.each<[string, Partial<Filters>, string[]]>([
    ["none", {}, ["Videos", "cache", "4 files", "build10", "build9", "closed", "\u0000"]],
    // Rows that are no item of their own never pass a filter; an unreadable folder is unknown.
    ["safe", { tier: "safe" }, ["cache", "build10"]],
    ["unknown", { tier: "unknown" }, ["closed"]],
    ["over 1 GB", { larger: GB }, ["Videos", "cache"]],
    // An item whose age is not known is never called old.
    ["a year untouched", { untouchedDays: 365 }, ["cache", "build9"]],
    ["safe and a month untouched", { tier: "safe", untouchedDays: 30 }, ["cache", "build10"]],
    [
      "safe, over 1 GB, a year untouched",
      { tier: "safe", larger: GB, untouchedDays: 365 },
      ["cache"],
    ],
    ["system", { tier: "system" }, []],
  ])("%s", (_, f, expected) => {
    expect(names(BY_SIZE, { ...NO_FILTERS, ...f })).toEqual(expected);
  });
});

describe("words", () => {
  it.each<[number | null | undefined, string]>([
    [NOW - 10, "today"],
    [NOW + 5 * DAY, "today"],
    [NOW - DAY - 1, "yesterday"],
    [NOW - 59 * DAY, "59 days ago"],
    [NOW - 60 * DAY, "2 months ago"],
    [NOW - 400 * DAY, "13 months ago"],
    [NOW - 729 * DAY, "24 months ago"],
    [NOW - 730 * DAY, "2 years ago"],
    [NOW - 2774 * DAY, "8 years ago"],
    [null, "—"],
    [undefined, "—"],
  ])("touched %j reads %j", (t, text) => {
    expect(touchedText(t, NOW)).toBe(text);
  });

  it.each<[Parameters<typeof isSearchKey>[0], boolean]>([
    [{ key: "/" }, true],
    [{ key: "f", ctrlKey: true }, true],
    [{ key: "F", ctrlKey: true }, true],
    [{ key: "f" }, false],
    [{ key: "/", ctrlKey: true }, false],
    [{ key: "f", ctrlKey: true, altKey: true }, false],
  ])("%j opens the search: %s", (e, yes) => {
    expect(isSearchKey(e)).toBe(yes);
  });

  it.each<[Parameters<typeof foundText>[0], string]>([
    [null, "Searching…"],
    [{ matches: [], total: 0 }, "No folder named like “nod”"],
    [{ matches: [node("/a") as never], total: 1 }, "1 folder named like “nod”"],
    [
      { matches: [node("/a"), node("/b")] as never, total: 1200 },
      "The 2 largest of 1,200 folders named like “nod”",
    ],
  ])("%j", (result, text) => {
    expect(foundText(result, "nod")).toBe(text);
  });
});
