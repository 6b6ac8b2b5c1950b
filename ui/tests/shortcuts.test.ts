import { describe, expect, it } from "vitest";
import { navKey } from "../src/keys";
import { isHelpKey, isRescanKey, shortcutGroups } from "../src/shortcuts";

describe("the keys of the help overlay", () => {
  it.each([
    ["F1", {}, false, true],
    ["F1 while typing", {}, true, true],
    ["?", {}, false, true],
    ["? typed into a field", {}, true, false],
    ["Ctrl+F1", { ctrlKey: true }, false, false],
    ["Alt+?", { altKey: true }, false, false],
  ])("%s opens it: %s", (name, mods, typing, opens) => {
    const key = name.startsWith("F1") || name === "Ctrl+F1" ? "F1" : "?";
    expect(isHelpKey({ key, ...mods }, typing)).toBe(opens);
  });

  it.each([
    [{ key: "F5" }, true],
    [{ key: "F5", ctrlKey: true }, false],
    [{ key: "F5", shiftKey: true }, false],
    [{ key: "r" }, false],
  ])("F5 alone rescans: %o", (e, rescans) => {
    expect(isRescanKey(e)).toBe(rescans);
  });

  it("lists each key of the list and the map as navKey acts on it", () => {
    const rows = shortcutGroups(false).flatMap((g) => g.shortcuts);
    const nav = rows.filter((s) => s.nav);
    expect(nav.length).toBeGreaterThan(0);
    for (const s of nav) expect(navKey(s.nav!.key, 1, 3)?.kind, s.does).toBe(s.nav!.kind);
  });

  it("lists Ctrl+Q only in the window", () => {
    const keys = (inWindow: boolean) =>
      shortcutGroups(inWindow).flatMap((g) => g.shortcuts.flatMap((s) => s.keys));
    expect(keys(true)).toContain("Ctrl+Q");
    expect(keys(false)).not.toContain("Ctrl+Q");
  });
});
