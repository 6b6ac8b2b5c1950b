import { describe, expect, it } from "vitest";
import {
  looseFolder,
  crumbs,
  expandHome,
  nearestFirst,
  scanTarget,
  tildePath,
  trail,
  upTarget,
  within,
  type TrailGap,
  type TrailItem,
} from "../src/paths";

const HOME = "/Users/ada";

describe("crumbs", () => {
  it.each([
    [
      "a folder inside home",
      "/Users/ada/Library/Caches",
      ["⌂ Home", "Library", "Caches"],
      ["/Users/ada", "/Users/ada/Library", "/Users/ada/Library/Caches"],
    ],
    ["home itself", "/Users/ada", ["⌂ Home"], ["/Users/ada"]],
    // Outside home a trail starts at the root, which is a crumb of its own.
    ["a folder outside home", "/Applications", ["/", "Applications"], ["/", "/Applications"]],
    [
      "a deeper folder outside home",
      "/opt/tools/bin",
      ["/", "opt", "tools", "bin"],
      ["/", "/opt", "/opt/tools", "/opt/tools/bin"],
    ],
    ["the file-system root", "/", ["/"], ["/"]],
    ["the root written twice", "//", ["/"], ["/"]],
    [
      "a sibling whose name starts like home",
      "/Users/adam/x",
      ["/", "Users", "adam", "x"],
      ["/", "/Users", "/Users/adam", "/Users/adam/x"],
    ],
    [
      "a path that holds the home path further in",
      "/Volumes/b/Users/ada/x",
      ["/", "Volumes", "b", "Users", "ada", "x"],
      [
        "/",
        "/Volumes",
        "/Volumes/b",
        "/Volumes/b/Users",
        "/Volumes/b/Users/ada",
        "/Volumes/b/Users/ada/x",
      ],
    ],
    ["a root folder literally named ~", "/~/x", ["/", "~", "x"], ["/", "/~", "/~/x"]],
  ])("%s", (_, path, labels, targets) => {
    const trail = crumbs(path, HOME);
    expect(trail.map((c) => c.label)).toEqual(labels);
    expect(trail.map((c) => c.path)).toEqual(targets);
  });

  it("does not double the separator when home is given with a trailing slash", () => {
    expect(crumbs("/Users/ada/x", "/Users/ada/").map((c) => c.path)).toEqual([
      "/Users/ada/",
      "/Users/ada/x",
    ]);
  });

  it("splits every path plainly while home is unknown", () => {
    expect(crumbs("/Users/ada/x", "").map((c) => c.label)).toEqual(["/", "Users", "ada", "x"]);
  });
});

describe("tildePath and scanTarget", () => {
  it.each([
    ["/Users/ada", "~", "your home folder"],
    ["/Users/ada/", "~", "your home folder"],
    ["/Users/ada/Projects/site", "~/Projects/site", "Home/Projects/site"],
    ["/Applications", "/Applications", "/Applications"],
    ["/Users/adam", "/Users/adam", "/Users/adam"],
    ["/Volumes/b/Users/ada/x", "/Volumes/b/Users/ada/x", "/Volumes/b/Users/ada/x"],
  ])("%s", (path, tilde, target) => {
    expect(tildePath(path, HOME)).toBe(tilde);
    expect(scanTarget(path, HOME)).toBe(target);
  });

  it("leaves paths alone while home is unknown", () => {
    expect(scanTarget("/srv", "")).toBe("/srv");
    expect(tildePath("/srv", "")).toBe("/srv");
  });
});

describe("upTarget", () => {
  it.each([
    ["from the scan root: nothing", "/Users/ada", "/Users/ada", null],
    ["from a child of the root: the root", "/Users/ada/Library", "/Users/ada", "/Users/ada"],
    [
      "from a grandchild: its parent",
      "/Users/ada/Library/Caches",
      "/Users/ada",
      "/Users/ada/Library",
    ],
    ["with / as root, from /Applications: /", "/Applications", "/", "/"],
    ["with / as root, from /: nothing", "/", "/", null],
    [
      "root typed with a trailing slash, from a child: the parent",
      "/Users/ada/Library",
      "/Users/ada/",
      "/Users/ada",
    ],
    [
      "root typed with a trailing slash, from the root: nothing",
      "/Users/ada/",
      "/Users/ada/",
      null,
    ],
    [
      "root typed with a trailing slash, from the trimmed root: nothing",
      "/Users/ada",
      "/Users/ada/",
      null,
    ],
  ])("%s", (_, view, root, target) => {
    expect(upTarget(view, root)).toBe(target);
  });
});

describe("looseFolder", () => {
  // [the path of a folder's "N files" child, the folder]
  it.each([
    ["/home/u/p/\u0000", "/home/u/p"],
    ["/\u0000", "/"],
    // A folder named like the child, or a path of a real entry, is left as it is.
    ["/home/u/3 files", "/home/u/3 files"],
    ["/home/u/p\u0000", "/home/u/p\u0000"],
  ])("of %j is %j", (path, folder) => {
    expect(looseFolder(path)).toBe(folder);
  });
});

describe("within", () => {
  it.each([
    ["/Users/ada/x", "/Users/ada", true],
    ["/Users/ada", "/Users/ada", true],
    ["/Users/ada/", "/Users/ada", true],
    ["/Users/adam", "/Users/ada", false],
    ["/Users", "/Users/ada", false],
    ["/anything", "/", true],
  ])("%s within %s: %s", (path, root, inside) => {
    expect(within(path, root)).toBe(inside);
  });
});

describe("nearestFirst", () => {
  it.each([
    ["/Users/ada/a/b", "/Users/ada", ["/Users/ada/a/b", "/Users/ada/a", "/Users/ada"]],
    ["/Users/ada", "/Users/ada", ["/Users/ada"]],
    ["/Applications/X", "/", ["/Applications/X", "/Applications", "/"]],
    // Never above the scan root, even where the view lies outside it.
    ["/elsewhere/x", "/Users/ada", ["/elsewhere/x", "/Users/ada"]],
  ])("from %s up to %s", (path, root, expected) => {
    expect(nearestFirst(path, root)).toEqual(expected);
  });
});

describe("trail", () => {
  /** A trail as text: links as they are, plain crumbs in brackets, the current one starred. */
  const show = (items: Array<TrailItem | TrailGap>) =>
    items.map((c) =>
      "gap" in c
        ? `…(${c.hidden.join("/")})`
        : c.current
          ? `*${c.label}`
          : c.link
            ? c.label
            : `[${c.label}]`,
    );

  it.each([
    ["the scan root itself", "/Users/ada", "/Users/ada", ["*⌂ Home"]],
    ["a folder below the root", "/Users/ada/a/b", "/Users/ada", ["⌂ Home", "a", "*b"]],
    // Crumbs above the scanned folder lead nowhere: plain text.
    [
      "a scan inside home",
      "/Users/ada/Projects/web",
      "/Users/ada/Projects",
      ["[⌂ Home]", "Projects", "*web"],
    ],
    ["a scan outside home", "/opt/tools/bin", "/opt/tools", ["[/]", "[opt]", "tools", "*bin"]],
    // The root is a way back only to a scan of the whole disk.
    ["a scan of the whole disk", "/tmp/uia/tree", "/", ["/", "tmp", "uia", "*tree"]],
    ["the whole disk itself", "/", "/", ["*/"]],
    ["no scan root yet", "/Users/ada/a", "", ["[⌂ Home]", "*a"]],
  ])("%s", (_, view, root, expected) => {
    expect(show(trail(view, HOME, root))).toEqual(expected);
  });

  it("shortens the middle of a deep path and keeps the current folder", () => {
    const deep = "/Users/ada/1/2/3/4/5/6/7/8";
    expect(show(trail(deep, HOME, HOME))).toEqual(["⌂ Home", "…(1/2/3)", "4", "5", "6", "7", "*8"]);
    // Up to seven crumbs show whole.
    expect(show(trail("/Users/ada/1/2/3/4/5/6", HOME, HOME))).toHaveLength(7);
    expect(trail(deep, HOME, HOME).at(-2)).toMatchObject({ path: "/Users/ada/1/2/3/4/5/6/7" });
  });
});

describe("expandHome", () => {
  // [typed, home, read as]
  it.each([
    ["~", "/home/u", "/home/u"],
    ["~/x", "/home/u", "/home/u/x"],
    ["~/x", "/home/u/", "/home/u/x"],
    ["~/x", "/", "/x"],
    // Only a "~" of its own: another account's home and a name starting with it stay.
    ["~bob/x", "/home/u", "~bob/x"],
    ["/srv/~/x", "/home/u", "/srv/~/x"],
    // While home is unknown, the text as typed.
    ["~/x", "", "~/x"],
  ])("%j with home %j → %j", (typed, home, path) => {
    expect(expandHome(typed, home)).toBe(path);
  });
});
