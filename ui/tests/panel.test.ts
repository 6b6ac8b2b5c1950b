import { describe, expect, it } from "vitest";
import {
  cleanButtonLabel,
  cleanToast,
  confirmSentence,
  detailRows,
  looseExplanation,
  sharedNote,
  shownChildren,
  trashQuestion,
} from "../src/panel";
import type { CleanOutcome } from "../src/types";
import { explanation, node } from "./fixtures";

describe("detail rows", () => {
  it("shows only Size when nothing else is present", () => {
    expect(detailRows(explanation({ regenerates: "", owner: "" }))).toEqual([
      { label: "Size", value: "2 MB" },
    ]);
  });

  it("lists every present field in order", () => {
    const rows = detailRows(
      explanation({
        regenerates: "Yes, on the next install.",
        owner: "npm — still installed",
        owner_installed: true,
        modified_days: 2,
        cleaner_display: "npm cache clean --force",
      }),
    );
    expect(rows).toEqual([
      { label: "Size", value: "2 MB" },
      { label: "Comes back?", value: "Yes, on the next install." },
      { label: "Owned by", value: "npm — still installed" },
      { label: "Last touched", value: "2 days ago" },
      { label: "Official cleaner", value: "npm cache clean --force", cls: "mono" },
    ]);
  });

  it.each([
    [false, "orphan"],
    [null, undefined],
    [true, undefined],
  ])("marks the owner only when owner_installed is false (%s)", (installed, cls) => {
    const owner = detailRows(
      explanation({ owner: "Docker — not installed (orphaned?)", owner_installed: installed }),
    ).find((r) => r.label === "Owned by");
    expect(owner?.cls).toBe(cls);
  });

  it.each([
    [0, "today"],
    [1, "yesterday"],
    [null, undefined],
  ])("Last touched for %s days", (days, text) => {
    expect(
      detailRows(explanation({ modified_days: days })).find((r) => r.label === "Last touched")
        ?.value,
    ).toBe(text);
  });
});

describe("clean texts", () => {
  it.each([
    [
      "a caution item whose cleaner runs",
      { tier: "caution", cleaner_display: "brew cleanup", cleaner_runs: true },
      "Runs brew cleanup if it cleans this very folder, else moves to Trash (undoable) (re-downloading this later may take a while).",
    ],
    [
      "a safe item without one",
      { tier: "safe", cleaner_display: null },
      "Moves to Trash (undoable).",
    ],
    [
      "a caution item without one",
      { tier: "caution", cleaner_display: "" },
      "Moves to Trash (undoable) (re-downloading this later may take a while).",
    ],
    [
      "an unknown item whose cleaner runs",
      { tier: "unknown", cleaner_display: "go clean -cache", cleaner_runs: true },
      "Runs go clean -cache if it cleans this very folder, else moves to Trash (undoable).",
    ],
    [
      "an item with a cleaner to show that will not run",
      { tier: "caution", cleaner_display: "ollama rm <model>", cleaner_runs: false },
      "Moves to Trash (undoable) (re-downloading this later may take a while).",
    ],
    [
      "a safe item whose cleaner isn't installed",
      { tier: "safe", cleaner_display: "pnpm store prune", cleaner_missing: "pnpm" },
      "Moves to Trash (pnpm isn't installed here).",
    ],
    [
      "a caution item whose cleaner isn't installed, holding a cautious place",
      {
        tier: "caution",
        cleaner_display: "flatpak uninstall --unused",
        cleaner_missing: "flatpak",
        cautious_inside: ["A"],
      },
      "Moves to Trash (flatpak isn't installed here) (re-downloading this later may take a while). " +
        "It also takes A, marked caution.",
    ],
    [
      "a safe folder holding one cautious place",
      { cautious_inside: ["Hugging Face cache"] },
      "Moves to Trash (undoable). It also takes Hugging Face cache, marked caution.",
    ],
    [
      "a safe folder holding four",
      { cautious_inside: ["A", "B", "C", "D"] },
      "Moves to Trash (undoable). It also takes A, B and 2 more, marked caution.",
    ],
    [
      "a folder whose cleaner may run: what the Trash would take with it",
      { cleaner_display: "npm cache clean --force", cleaner_runs: true, cautious_inside: ["A"] },
      "Runs npm cache clean --force if it cleans this very folder, else moves to Trash (undoable). " +
        "Moved to the Trash, it also takes A, marked caution.",
    ],
  ] as const)("confirms %s", (_, more, sentence) => {
    expect(confirmSentence(explanation(more))).toBe(sentence);
  });

  // "✦ Clean safely" only where a rule vouches for the item; what no rule knows is a plain move.
  it.each([
    ["safe", "✦ Clean safely · free 1.2 GB"],
    ["caution", "✦ Clean safely · free 1.2 GB"],
    ["unknown", "Move to Trash…"],
  ] as const)("labels the clean of a %s item", (tier, label) => {
    expect(cleanButtonLabel(explanation({ tier, size: 1_234_000_000 }))).toBe(label);
  });

  it.each([
    [
      "a folder",
      { name: "old-build", size: 1_234_000_000, is_dir: true },
      "Move “old-build” (1.2 GB) to the Trash? No rule says what this folder is, so check that " +
        "nothing you need is in it. You can put it back from the Trash.",
    ],
    [
      "a file, with what it takes along",
      { name: "dump.bin", size: 300_000_000, is_dir: false, cautious_inside: ["A", "B"] },
      "Move “dump.bin” (300 MB) to the Trash? No rule says what this file is, so check that " +
        "nothing you need is in it. You can put it back from the Trash. It also takes A and B, " +
        "marked caution.",
    ],
  ])("asks before moving %s that no rule knows, by name and size", (_, more, question) => {
    expect(trashQuestion(explanation({ tier: "unknown", from_rule: false, ...more }))).toBe(
      question,
    );
  });

  it("labels the clean button with what it frees: the size less what hard links keep", () => {
    expect(cleanButtonLabel(explanation({ size: 1_234_000_000 }))).toBe(
      "✦ Clean safely · free 1.2 GB",
    );
    expect(cleanButtonLabel(explanation({ size: 60_000_000, shared: 54_000_000 }))).toBe(
      "✦ Clean safely · free 6 MB",
    );
  });

  it.each([
    [0, null],
    [54_000_000, "54 MB of it is shared with other places through hard links and stays on disk"],
  ])("says what hard links share only when there is some: %d", (shared, text) => {
    expect(sharedNote(explanation({ size: 60_000_000, shared }))).toBe(text);
  });

  it.each([
    [
      {
        freed: 1_500_000,
        reclaimed: 0,
        in_trash: 1_500_000,
        method: "trash",
        detail: "moved to Trash — restore anytime until you empty it",
      },
      // Not freed yet: it takes its space until the Trash is emptied.
      "2 MB · moved to Trash — restore anytime until you empty it",
    ],
    [
      {
        freed: 3_000_000,
        reclaimed: 0,
        in_trash: 3_000_000,
        method: "trash",
        detail: "official cleaner failed (exit status 1); moved to Trash instead",
      },
      "3 MB · official cleaner failed (exit status 1); moved to Trash instead",
    ],
    [
      {
        freed: 12_000_000_000,
        reclaimed: 12_000_000_000,
        in_trash: 0,
        method: "official-cleaner",
        detail: "npm cache clean --force",
      },
      "Freed 12 GB · ran npm cache clean --force",
    ],
    // What the volume got back, not what the item held.
    [
      {
        freed: 60_000_000,
        reclaimed: 6_000_000,
        in_trash: 0,
        method: "official-cleaner",
        detail: "pnpm store prune",
      },
      "Freed 6 MB · ran pnpm store prune · 54 MB stays on disk, shared through hard links",
    ],
    [
      {
        freed: 0,
        reclaimed: 0,
        in_trash: 0,
        method: "official-cleaner",
        detail: "npm cache clean --force ran but freed nothing",
      },
      "npm cache clean --force ran but freed nothing",
    ],
  ] satisfies [CleanOutcome, string][])("toasts %o", (outcome, text) => {
    expect(cleanToast(outcome)).toBe(text);
  });
});

describe("what the map draws beside a folder's listed children", () => {
  it.each([
    ["nothing more when the children hold it all", node("/p", 30, [node("/p/a", 30)]), []],
    [
      "its summed smaller items",
      node("/p", 50, [node("/p/a", 30)], { truncated_count: 1200, truncated_size: 20 }),
      [["1,200 smaller items", 20]],
    ],
    [
      "its own space, where no files child holds it",
      node("/p", 34, [node("/p/a", 30)]),
      [["Folder itself", 4]],
    ],
    [
      "both, the summed items first",
      node("/p", 40, [node("/p/a", 30)], { truncated_count: 1, truncated_size: 6 }),
      [
        ["1 smaller item", 6],
        ["Folder itself", 4],
      ],
    ],
    [
      "nothing for a folder that could not be read",
      node("/p", 4, [], { is_dir: true, unreadable: true }),
      [],
    ],
  ])("%s", (_, folder, extra) => {
    // The list leaves the folder's own space to the map.
    expect(shownChildren(folder).map((n) => n.name)).toEqual(
      [...folder.children, ...extra.map(([name]) => ({ name }))]
        .map((n) => n.name)
        .filter((name) => name !== "Folder itself"),
    );
    const shown = shownChildren(folder, true);
    expect(shown.slice(0, folder.children.length)).toEqual(folder.children);
    const drawn = shown.slice(folder.children.length);
    expect(drawn.map((n) => [n.name, n.size])).toEqual(extra);
    for (const n of drawn) {
      // No entry of its own: neutral, nothing inside, a path no command takes.
      expect(n).toMatchObject({ loose: true, is_dir: false, tier: "unknown", children: [] });
      expect(n.path.startsWith("/p/\u0000")).toBe(true);
    }
  });

  it.each([
    ["rest", "The smallest items in p, added up"],
    ["own", "The space p itself takes on the disk"],
  ] as const)("explains the %s without asking the back end", (drawn, start) => {
    const folder = node("/home/u/p", 40, [node("/home/u/p/a", 30)], {
      truncated_count: 1,
      truncated_size: 6,
    });
    const part = shownChildren(folder, true).find((n) => n.drawn === drawn)!;
    const e = looseExplanation(part);
    expect(e.what.startsWith(start)).toBe(true);
    expect(e).toMatchObject({ cleanable: false, loose: true, size: part.size });
  });
});
