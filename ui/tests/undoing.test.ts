import { describe, expect, it } from "vitest";
import type { Batch, BatchOutcome } from "../src/freeing";
import {
  putBackText,
  undoAllHeadline,
  undoAllNote,
  undoAllProgress,
  undoable,
  type UndoAll,
} from "../src/undoing";

const moved: BatchOutcome = {
  freed: 10,
  reclaimed: 0,
  in_trash: 10,
  method: "trash",
  detail: "moved to Trash",
  trash_entry: "/h/.local/share/Trash/files/x",
};
const ran: BatchOutcome = {
  freed: 10,
  reclaimed: 10,
  in_trash: 0,
  method: "official-cleaner",
  detail: "",
};

function batchOf(...outcomes: BatchOutcome[]): Batch {
  const results = outcomes.map((outcome, i) => ({ path: `/h/i${i}`, name: `i${i}`, outcome }));
  const items = results.map(({ path, name }) => ({ path, name, size: 10, shared: 0 }));
  return { phase: "done", items, current: 0, stopping: false, results };
}

describe("which outcomes can be undone", () => {
  it.each([
    ["a noted move", moved, true],
    ["a move without its entry", { ...moved, trash_entry: null }, false],
    ["a move with an empty entry", { ...moved, trash_entry: "" }, false],
    ["an owner's cleaner", ran, false],
    ["a failure", { error: "denied" }, false],
  ])("%s: %s", (_, outcome, expected) => {
    expect(undoable(outcome as BatchOutcome)).toBe(expected);
  });

  it("names the item put back by the last part of its path", () => {
    expect(putBackText("/h/p/__pycache__")).toBe("Put back __pycache__");
    expect(putBackText("/h/p/build/")).toBe("Put back build");
  });
});

describe("the batch's Undo all", () => {
  it.each([
    ["nothing moved", batchOf(ran, { error: "x" }), null],
    ["one moved", batchOf(moved), "Undo all puts back the item moved to the Trash."],
    [
      "two moved, one by its command",
      batchOf(moved, ran, moved),
      "Undo all puts back the 2 items moved to the Trash. The one cleaned by its own command cannot be undone.",
    ],
    [
      "one moved, two by their command",
      batchOf(ran, moved, ran),
      "Undo all puts back the item moved to the Trash. The 2 cleaned by their own command cannot be undone.",
    ],
  ])("%s", (_, batch, note) => {
    expect(undoAllNote(batch)).toBe(note);
  });

  const items = [
    { path: "/h/a", name: "a" },
    { path: "/h/b", name: "b" },
  ];
  it.each<[string, UndoAll, string]>([
    [
      "all back",
      { phase: "done", items, results: items.map((i) => ({ ...i, error: null })) },
      "Put back all 2 items from the Trash",
    ],
    [
      "one of one",
      { phase: "done", items: items.slice(0, 1), results: [{ ...items[0], error: null }] },
      "Put back the item from the Trash",
    ],
    [
      "one refused",
      {
        phase: "done",
        items,
        results: [
          { ...items[0], error: null },
          { ...items[1], error: "taken" },
        ],
      },
      "Put back 1 of 2 items from the Trash · 1 could not be put back",
    ],
    [
      "none back",
      { phase: "done", items, results: items.map((i) => ({ ...i, error: "gone" })) },
      "Put back 0 of 2 items from the Trash · 2 could not be put back",
    ],
  ])("headline: %s", (_, undo, text) => {
    expect(undoAllHeadline(undo)).toBe(text);
  });

  it("says which item it is on while it runs", () => {
    expect(undoAllProgress({ phase: "running", items, results: [] })).toBe(
      "Putting back 1 of 2: a…",
    );
    const one = { ...items[0], error: null };
    expect(undoAllProgress({ phase: "running", items, results: [one] })).toBe(
      "Putting back 2 of 2: b…",
    );
  });
});
