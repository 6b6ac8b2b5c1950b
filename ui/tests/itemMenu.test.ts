import { describe, expect, it } from "vitest";
import { isMenuKey, menuEntries, menuPlace, type MenuContext } from "../src/itemMenu";
import { cleanButtonLabel } from "../src/panel";
import { explanation, node } from "./fixtures";

const NPM = "/home/u/.npm";
const folder = node(NPM, 1_500_000, [node(`${NPM}/_cacache`, 1_500_000)]);
const file = node("/home/u/big.iso", 4e9);
const here: MenuContext = {
  selection: null,
  scanFile: null,
  refreshing: null,
  cleaning: false,
  platform: "linux",
};
const explained = explanation({ path: NPM, cleanable: true });

describe("the item menu's entries", () => {
  // [case, the item, what the page knows, the entries as "label" or "label (disabled)"]
  it.each([
    ["a folder not explained yet", folder, here, ["Open", "Show in Files", "Copy path", "Refresh"]],
    [
      "a folder explained, that may be cleaned",
      folder,
      { ...here, selection: explained },
      ["Open", "Show in Files", "Copy path", "Refresh", cleanButtonLabel(explained)],
    ],
    // The panel explains another item: this one's clean is not known yet.
    [
      "a folder while another is explained",
      folder,
      { ...here, selection: explanation({ path: "/home/u/other" }) },
      ["Open", "Show in Files", "Copy path", "Refresh"],
    ],
    [
      "a folder that may not be cleaned",
      folder,
      { ...here, selection: explanation({ path: NPM, cleanable: false }) },
      ["Open", "Show in Files", "Copy path", "Refresh"],
    ],
    [
      "while a refresh and a clean run",
      folder,
      { ...here, selection: explained, refreshing: "/home/u/x", cleaning: true },
      [
        "Open",
        "Show in Files",
        "Copy path",
        "Refresh (disabled)",
        `${cleanButtonLabel(explained)} (disabled)`,
      ],
    ],
    ["a file", file, here, ["Show in Files", "Copy path"]],
    ["a file on macOS", file, { ...here, platform: "macos" }, ["Show in Finder", "Copy path"]],
    // Another computer's folders: looked at, never shown, scanned or cleaned here.
    [
      "a folder of a scan file's map",
      folder,
      {
        ...here,
        selection: explained,
        scanFile: { path: "/x.json", made_by: "", timestamp: 0 },
      },
      ["Open", "Copy path"],
    ],
    ["a folder's files together", node(`${NPM}\0files`, 10, [], { loose: true }), here, []],
    [
      "the summed smaller items",
      node(`${NPM}\0rest`, 10, [], { loose: true, drawn: "rest" }),
      here,
      [],
    ],
  ] as const)("%s", (_, item, context, entries) => {
    expect(
      menuEntries(item, context).map((e) => (e.disabled ? `${e.label} (disabled)` : e.label)),
    ).toEqual(entries);
  });
});

describe("the keys that open it", () => {
  it.each([
    [{ key: "ContextMenu" }, true],
    [{ key: "F10", shiftKey: true }, true],
    [{ key: "F10" }, false],
    [{ key: "F10", shiftKey: true, ctrlKey: true }, false],
    [{ key: "ContextMenu", altKey: true }, false],
    [{ key: "Enter", shiftKey: true }, false],
  ])("%o: %s", (e, opens) => {
    expect(isMenuKey(e)).toBe(opens);
  });
});

describe("where it opens", () => {
  const size = { width: 200, height: 160 };
  const room = { width: 880, height: 600 };
  it.each([
    ["at the point", 100, 100, { left: 100, top: 100 }],
    ["left of a point near the right edge", 800, 100, { left: 676, top: 100 }],
    ["above a point near the bottom", 100, 500, { left: 100, top: 340 }],
    ["within the window at its corner", 879, 599, { left: 676, top: 439 }],
    ["kept 4 px from the left edge", 0, 0, { left: 4, top: 0 }],
  ])("%s", (_, x, y, place) => {
    expect(menuPlace(x, y, size, room)).toEqual(place);
  });
});
