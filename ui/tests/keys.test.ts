import { describe, expect, it } from "vitest";
import { navKey } from "../src/keys";

describe("navKey", () => {
  // [key, index with the keyboard's attention (−1: none yet), item count, action]
  it.each([
    ["ArrowDown", 1, 4, { kind: "move", index: 2 }],
    ["ArrowDown", 3, 4, { kind: "move", index: 3 }], // stays on the last
    ["ArrowDown", -1, 4, { kind: "move", index: 0 }], // the first stands in, and is selected
    ["ArrowUp", 2, 4, { kind: "move", index: 1 }],
    ["ArrowUp", 0, 4, { kind: "move", index: 0 }],
    ["ArrowUp", -1, 4, { kind: "move", index: 0 }],
    ["Home", 3, 4, { kind: "move", index: 0 }],
    ["End", 0, 4, { kind: "move", index: 3 }],
    ["Enter", 2, 4, { kind: "drill", index: 2 }],
    ["ArrowRight", -1, 4, { kind: "drill", index: 0 }],
    [" ", 1, 4, { kind: "select", index: 1 }],
    ["Delete", 1, 4, { kind: "clean", index: 1 }],
    ["r", 2, 4, { kind: "refresh", index: 2 }],
    ["R", -1, 4, { kind: "refresh", index: 0 }],
    // R in an empty folder scans that folder again.
    ["r", -1, 0, { kind: "refresh", index: -1 }],
    ["Backspace", 1, 4, { kind: "up" }],
    ["ArrowLeft", -1, 4, { kind: "up" }],
    // An empty folder still goes up, and nothing else.
    ["Backspace", -1, 0, { kind: "up" }],
    ["ArrowDown", -1, 0, null],
    ["Enter", -1, 0, null],
    // A cursor past the end (the list shrank) acts on the last item.
    ["Enter", 7, 4, { kind: "drill", index: 3 }],
    ["Tab", 1, 4, null],
    ["Escape", 1, 4, null],
    ["a", 1, 4, null],
  ])("%j at %d of %d → %j", (key, index, count, action) => {
    expect(navKey(key, index, count)).toEqual(action);
  });

  it.each([{ ctrlKey: true }, { altKey: true }, { metaKey: true }])(
    "leaves keys held with %j to the browser",
    (mods) => {
      expect(navKey("ArrowLeft", 1, 4, mods)).toBeNull();
      expect(navKey("ArrowDown", 1, 4, mods)).toBeNull();
      expect(navKey("r", 1, 4, mods)).toBeNull();
    },
  );
});
