import { describe, expect, it } from "vitest";
import { roundStop } from "../src/tabRound";

describe("Tab round the window's page", () => {
  // [stops, the focus on stop, backwards, where it goes (null: the browser's own order)]
  it.each([
    [5, 4, false, 0],
    [5, 0, true, 4],
    [5, 2, false, null],
    [5, 2, true, null],
    [5, 0, false, null],
    [5, 4, true, null],
    [1, 0, false, 0],
    [1, 0, true, 0],
    // From the page itself (the focused button went with its screen): the first, or the last.
    [5, -1, false, 0],
    [5, -1, true, 4],
    [0, -1, false, null],
  ])("%i stops, from %i, backwards %s: %s", (count, at, backwards, to) => {
    expect(roundStop(count, at, backwards)).toBe(to);
  });
});
