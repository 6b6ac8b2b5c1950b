import { h, type FunctionComponent } from "preact";
import { describe, expect, it } from "vitest";
import { scanDate } from "../src/compare";
import type { Batch } from "../src/freeing";
import { looseExplanation } from "../src/panel";
import { initialState, slice, type PageState } from "../src/page";
import { EXPLORE_STATE, Explore, KeepInSight, sourceText } from "../src/screens/Explore";
import { NO_FILTERS, WHOLE_ITEMS, type Filters } from "../src/listing";
import { Search } from "../src/screens/List";
import { Onboard, SCANNING_STATE, Scanning, WELCOME_STATE, Welcome } from "../src/screens/Start";
import { FocusOnShow, TakeFocus } from "../src/screens/Focus";
import { Sunburst } from "../src/screens/Sunburst";
import { ItemMenuLayer } from "../src/screens/ItemMenu";
import { explanation, freeItem, node, reclaimableOf } from "./fixtures";
import {
  allWords,
  byClass,
  elements,
  expand,
  textOf,
  textsByClass,
  type El,
  type Node,
} from "./render";

type Screen = typeof Welcome | typeof Onboard | typeof Scanning | typeof Explore;

/** The part of the state each screen is handed, as the app hands it. */
const SLICES = new Map<Screen, readonly (keyof PageState)[]>([
  [Welcome, WELCOME_STATE],
  [Onboard, WELCOME_STATE],
  [Scanning, SCANNING_STATE],
  [Explore, EXPLORE_STATE],
]);

/**
 * What `screen` shows for a page in the given state, scanned at `scanRoot` (the chart, a canvas,
 * is left out). Nothing is pressed here, so the parts of the page it calls are left empty.
 */
function show(screen: Screen, state: Partial<PageState>, scanRoot = ""): Node[] {
  const full = { ...initialState(), rulesLoaded: 99, homePath: "/home/u", ...state };
  const parts = { access: {}, field: {}, scan: {}, explore: {}, clean: {}, free: {} };
  const props = { ...slice(full, SLICES.get(screen)!), ...parts, scanRoot, takeFocus: () => false };
  return expand(
    h(screen as FunctionComponent<object>, props),
    new Set([Sunburst, FocusOnShow, TakeFocus, KeepInSight, Search, ItemMenuLayer]),
  );
}

const LEAD =
  "Scans locally, explains every folder in plain English, and cleans the safe stuff with one " +
  "click. 99 rules loaded. ";
const MAC_LEAD = LEAD + "Nothing leaves this Mac.";
const LINUX_LEAD = LEAD + "Nothing leaves this computer.";
const READ_NOTE = "Folders your account cannot open are skipped and counted.";

const EXPLORE: Partial<PageState> = {
  screen: "explore",
  view: node("/home/u", undefined, [node("/home/u/.npm", 1_500_000)]),
  selection: explanation(),
};

describe("welcome screen", () => {
  // [platform, fda_status answer, texts of the lead and the lines under the path field]
  it.each([
    ["macos", true, [MAC_LEAD, "✓ Full Disk Access granted. Complete scan, no permission popups."]],
    [
      "macos",
      false,
      [
        MAC_LEAD,
        "Enable Full Disk Access for a complete scan →",
        "No popups either way. Without it, personal folders (Documents, Downloads, Music, " +
          "Pictures…) stay hidden until you enable it.",
      ],
    ],
    ["macos", null, [MAC_LEAD]],
    ["linux", true, [LINUX_LEAD, READ_NOTE]],
    ["linux", false, [LINUX_LEAD, READ_NOTE]],
    // Before `platform` answers, the page speaks Linux.
    [null, true, [LINUX_LEAD, READ_NOTE]],
    [null, false, [LINUX_LEAD, READ_NOTE]],
  ] as const)("%s, access %s", (platform, fdaGranted, texts) => {
    const shown = show(Welcome, { platform, fdaGranted });
    expect(textsByClass(shown, "sub", "hint", "fda-ok", "fda-enable")).toEqual(texts);
  });

  // The build writes in the version CMake passes it, or "dev" for a build by hand and the tests.
  const VERSION_LINE = `Kestrin ${process.env.KESTRIN_VERSION || "dev"}`;

  it.each([
    ["macos", true],
    ["macos", false],
    ["macos", null],
    ["linux", false],
    [null, null],
  ] as const)("closes with the app's version: %s, access %s", (platform, fdaGranted) => {
    const [welcome] = show(Welcome, { platform, fdaGranted }) as El[];
    const card = welcome.children[0] as El;
    const last = card.children.filter((n): n is El => typeof n !== "string").at(-1);
    expect(last && textsByClass([last], "app-version")).toEqual([VERSION_LINE]);
  });
});

describe("scanning screen", () => {
  it.each([
    ["macos", 0, []],
    [
      "macos",
      1234,
      [
        `${(1234).toLocaleString()} protected locations skipped. Grant Full Disk Access for a complete scan.`,
      ],
    ],
    ["linux", 0, []],
    ["linux", 1, ["1 item could not be read."]],
    ["linux", 1234, [`${(1234).toLocaleString()} items could not be read.`]],
    [null, 2, ["2 items could not be read."]],
  ] as const)("%s, %d skipped", (platform, errors, texts) => {
    const shown = show(Scanning, {
      screen: "scanning",
      platform,
      progress: { entries: 5, errors, bytes: 0 },
    });
    expect(textsByClass(shown, "hint")).toEqual(texts);
  });
});

describe("onboarding screen", () => {
  it("asks for Full Disk Access on macOS", () => {
    const shown = show(Onboard, { screen: "onboard", platform: "macos", fdaGranted: false });
    expect(textsByClass(shown, "sub", "onboard-actions", "hint")).toEqual([
      "Grant Full Disk Access so Kestrin can measure everything — no permission popups, no " +
        "unreadable folders. The scan runs entirely on your Mac. Nothing is ever uploaded.",
      "Grant Full Disk AccessSkip for now",
      "Flip the switch next to Kestrin, then quit & reopen the app.",
    ]);
  });

  it.each(["linux", null] as const)("is the welcome screen on %s", (platform) => {
    const shown = show(Onboard, { screen: "onboard", platform, fdaGranted: false });
    expect(textsByClass(shown, "sub", "hint", "onboard-actions")).toEqual([LINUX_LEAD, READ_NOTE]);
  });
});

describe("explore screen", () => {
  // [platform, fda_status answer, banner texts, the button of a selection that offers no clean]
  it.each([
    ["macos", true, [], "Show in Finder"],
    [
      "macos",
      false,
      [
        "🔒 Documents, Downloads, Desktop, Music, Pictures & other apps' data are hidden " +
          "without Full Disk Access.Enable",
      ],
      "Show in Finder",
    ],
    ["linux", true, [], "Show in Files"],
    ["linux", false, [], "Show in Files"],
    [null, false, [], "Show in Files"],
  ] as const)("%s, access %s", (platform, fdaGranted, banner, reveal) => {
    const selection = explanation({ cleanable: false, is_dir: false });
    const shown = show(Explore, { ...EXPLORE, selection, platform, fdaGranted });
    expect(textsByClass(shown, "locked-banner")).toEqual(banner);
    expect(textsByClass(shown, "panel-actions")).toEqual([reveal]);
  });
});

describe("the panel's word on hard links", () => {
  it.each([
    [0, []],
    [54_000_000, ["54 MB of it is shared with other places through hard links and stays on disk"]],
  ])("with %d bytes shared", (shared, texts) => {
    const shown = show(Explore, {
      ...EXPLORE,
      selection: explanation({ size: 60_000_000, shared }),
    });
    expect(textsByClass(shown, "panel-shared")).toEqual(texts);
  });
});

describe("words of macOS", () => {
  const MAC_WORDS = /\bMac\b|macOS|Finder|Full Disk Access|System Settings/;
  // Each state shows some on macOS, so the check also proves it can see them.
  const states: Array<[string, Screen, Partial<PageState>]> = [
    ["welcome, access answered true", Welcome, { fdaGranted: true }],
    ["welcome, access answered false", Welcome, { fdaGranted: false }],
    ["onboarding", Onboard, { screen: "onboard", fdaGranted: false }],
    ["scanning with skipped folders", Scanning, { progress: { entries: 9, errors: 3, bytes: 0 } }],
    ["explore with a selection", Explore, { ...EXPLORE, fdaGranted: false }],
    ["explore while confirming a clean", Explore, { ...EXPLORE, confirming: true }],
  ];

  it.each(states)("never show on Linux: %s", (_, screen, state) => {
    for (const platform of ["linux", null] as const)
      expect(allWords(show(screen, { ...state, platform }))).not.toMatch(MAC_WORDS);
    expect(allWords(show(screen, { ...state, platform: "macos" }))).toMatch(MAC_WORDS);
  });
});

describe("welcome screen's controls", () => {
  it("scans from a labelled field in a form, Return included", () => {
    const shown = show(Welcome, {});
    const form = elements(shown).find((e) => e.tag === "form")!;
    expect(form.props.class).toBe("path-row");
    const input = elements(form.children).find((e) => e.tag === "input")!;
    const buttons = elements(form.children).filter((e) => e.tag === "button");
    expect(input.props).toMatchObject({ type: "text", "aria-label": "Folder to scan" });
    expect(buttons.map((b) => b.props)).toMatchObject([{ type: "submit", disabled: false }]);
  });

  it("holds Scan while the scan starts, and announces a refusal", () => {
    const shown = show(Welcome, { starting: true, errorText: "a scan is already running" });
    const scan = elements(shown).find((e) => e.tag === "button" && textOf(e.children) === "Scan");
    expect(scan?.props.disabled).toBe(true);
    const [error] = byClass(shown, "error");
    expect(error.props.role).toBe("alert");
    expect(textOf(error.children)).toBe("a scan is already running");
  });
});

describe("scanning screen's progress", () => {
  const disk = (used: number, volume_top: boolean) => ({
    total: 500e9,
    free: 500e9 - used,
    used,
    volume_top,
    shares_blocks: false,
    unseen: null,
  });
  const count = (1234).toLocaleString();
  // [case, bytes found, the volume's answer, the figures, the bar's percent and words or none]
  it.each([
    ["before the volume answers", 3.4e9, null, ["1,234", "3.4 GB"], null],
    ["a folder that is part of its volume", 3.4e9, disk(40e9, false), ["1,234", "3.4 GB"], null],
    [
      "a whole volume",
      3.4e9,
      disk(40e9, true),
      ["1,234", "3.4 GB"],
      [8, "3.4 GB of 40 GB in use on this volume"],
    ],
    // More found than the volume says it uses (blocks shared): full, and the figures as they are.
    [
      "a volume that shares blocks",
      52e9,
      disk(40e9, true),
      ["1,234", "52 GB"],
      [100, "52 GB of 40 GB in use on this volume"],
    ],
    ["a volume that uses nothing", 1e6, disk(0, true), ["1,234", "1 MB"], null],
    // Nothing measured yet, or a scan file being read: the count alone.
    ["no bytes yet", 0, disk(40e9, true), ["1,234"], null],
  ] as const)("%s", (_, bytes, scanDisk, figures, bar) => {
    const shown = show(Scanning, {
      progress: { entries: 1234, errors: 0, bytes },
      scanDisk: scanDisk && { ...scanDisk },
    });
    expect(textsByClass(shown, "big-count").map((t) => t.replace(count, "1,234"))).toEqual(figures);
    expect(textsByClass(shown, "sub")).toEqual(
      figures.length > 1 ? ["items scanned", "found so far"] : ["items scanned"],
    );
    for (const big of byClass(shown, "big-count"))
      expect(big.props).toMatchObject({ role: "status", "aria-live": "off" });
    const [spinner] = byClass(shown, "spinner");
    const bars = byClass(shown, "scan-bar");
    if (bar === null) {
      // The spinner is the progress a screen reader is told of.
      expect(bars).toEqual([]);
      expect(spinner.props).toMatchObject({
        role: "progressbar",
        "aria-label": "Scan progress",
        "aria-valuetext":
          figures.length > 1
            ? `${count} items scanned, ${figures[1]} found so far`
            : `${count} items scanned`,
      });
      return;
    }
    const [percent, words] = bar;
    expect(spinner.props).toMatchObject({ "aria-hidden": true });
    expect(spinner.props.role).toBeUndefined();
    expect(bars[0].props).toMatchObject({
      role: "progressbar",
      "aria-valuenow": percent,
      "aria-valuetext": `${count} items scanned, ${words}`,
    });
    expect(byClass(shown, "scan-bar-fill")[0].props.style).toEqual({ width: `${percent}%` });
    expect(textsByClass(shown, "scan-bar-label")).toEqual([words]);
  });
});

describe("explore screen's parts", () => {
  const view = node("/home/u/p", 3_000_000, [
    node("/home/u/p/a", 2_000_000, [node("/home/u/p/a/x", 2_000_000)], {
      tier: "caution",
      rule_name: "Rust build directory",
    }),
    node("/home/u/p/f", 1_000_000),
  ]);
  const explore = (state: Partial<PageState>) => show(Explore, { ...EXPLORE, view, ...state });

  it.each<[string, Partial<Filters>, string[], boolean]>([
    ["no filter", {}, ["a", "f"], false],
    ["a filter that keeps one item", { tier: "caution" }, ["a"], true],
    ["filters that keep none", { tier: "caution", larger: 5_000_000 }, [], true],
  ])("with %s lists what passes and says a clean takes whole items", (_, f, names, note) => {
    const filters = { ...NO_FILTERS, ...f };
    const selection = explanation({ path: "/home/u/p/a", tier: "caution" });
    const shown = explore({ listFilters: filters, selection, confirming: true });
    const options = elements(shown).filter((e) => e.props.role === "option");
    expect(options.map((o) => o.props["data-path"])).toEqual(names.map((n) => `/home/u/p/${n}`));
    // In the list, and in the confirmation of a clean asked for from it.
    const lines = textsByClass(shown, "filter-note");
    expect(lines).toEqual(
      note ? [`${names.length} of 2 shown. ${WHOLE_ITEMS}Clear filters`, WHOLE_ITEMS] : [],
    );
  });

  it("lists the view as options, one of them the focus stop", () => {
    const options = (state: Partial<PageState>) =>
      elements(explore(state)).filter((e) => e.props.role === "option");
    const [a, f] = options({ selection: null, cursor: null });
    expect(a.props).toMatchObject({
      "aria-label": "a, Rust build directory, 2 MB, 67%, Caution, folder",
      "aria-selected": false,
      tabIndex: 0,
    });
    expect(f.props).toMatchObject({
      "aria-label": "f, 1 MB, 33%, Unknown",
      tabIndex: -1,
    });
    // The drill control is the pointer's; the option's keys open the folder.
    expect(byClass([a], "row-drill")[0].props).toMatchObject({
      title: "Open a",
      "aria-hidden": "true",
    });
    expect(byClass([f], "row-drill")).toEqual([]);

    const selected = explanation({ path: "/home/u/p/f" });
    const [a2, f2] = options({ selection: selected, cursor: null });
    expect([a2.props.tabIndex, f2.props.tabIndex]).toEqual([-1, 0]);
    expect(f2.props["aria-selected"]).toBe(true);
    // The keyboard's attention wins over the selection.
    const [a3] = options({ selection: selected, cursor: "/home/u/p/a" });
    expect(a3.props.tabIndex).toBe(0);
  });

  it.each([
    [0, 0, []],
    // Its share of the folder says how much the left-out items hold together.
    [3, 1_200_000, ["3 smaller items 1 MB 40%  "]],
  ])("with %d left out shows %j as a neutral row after the others", (count, size, rows) => {
    const shown = explore({ view: { ...view, truncated_count: count, truncated_size: size } });
    const options = byClass(shown, "row").filter((r) => r.props.role === "option");
    const rest = options.filter((r) => textOf(r.children).includes("smaller items"));
    expect(rest.map((r) => textOf(r.children))).toEqual(rows);
    if (rest.length === 0) return;
    // An option like the others, after them; no tier's mark, nothing to open.
    expect(options[options.length - 1]).toBe(rest[0]);
    expect(byClass(rest, "dot")[0].props.class).toBe("dot loose");
    expect(byClass(rest, "row-drill")).toEqual([]);
  });

  // What no rule knows gets a plain button and a question naming it, with Cancel where the focus
  // goes; a rule's safe or caution item keeps "✦ Clean safely" and its Confirm.
  it.each([
    ["unknown", "clean-action", ["Move to Trash", "Cancel"], "Cancel"],
    ["safe", "primary clean-action", ["Confirm", "Cancel"], "Confirm"],
    ["caution", "primary clean-action", ["Confirm", "Cancel"], "Confirm"],
  ] as const)("offers a %s item's clean as it deserves", (tier, cls, buttons, focused) => {
    const selection = explanation({ tier, name: "old-build", size: 1_234_000_000 });
    const [button] = byClass(explore({ selection }), "clean-action");
    expect(button.props.class).toBe(cls);
    const [strip] = byClass(explore({ selection, confirming: true }), "confirm");
    const shown = elements(strip.children).filter((e) => e.tag === "button");
    expect(shown.map((b) => textOf(b.children))).toEqual(buttons);
    expect(
      shown.filter((b) => b.props["data-focus"] === "").map((b) => textOf(b.children)),
    ).toEqual([focused]);
    if (tier === "unknown")
      expect(
        textOf([strip.children[0]]).startsWith("Move “old-build” (1.2 GB) to the Trash?"),
      ).toBe(true);
  });

  it("shows the running clean with Stop, and the strip with Confirm and Cancel otherwise", () => {
    const strip = (cleaning: boolean) => {
      const [confirm] = byClass(explore({ confirming: true, cleaning }), "confirm");
      return elements(confirm.children)
        .filter((e) => e.tag === "button")
        .map((b) => [textOf(b.children), b.props["aria-disabled"]]);
    };
    expect(strip(false)).toEqual([
      ["Confirm", false],
      ["Cancel", undefined],
    ]);
    expect(strip(true)).toEqual([
      ["Cleaning…", true],
      ["Stop", undefined],
    ]);
  });

  it.each([
    [true, ["Protected. Kestrin never one-click cleans this."]],
    [false, []],
  ])("protected %s: the note %j", (isProtected, note) => {
    const selection = explanation({ protected: isProtected, cleanable: false });
    expect(textsByClass(explore({ selection }), "protected-note")).toEqual(note);
  });

  const MANAGED =
    "This lies in /usr, which the system's package manager looks after — Kestrin never one-click cleans anything there. Remove the package that put it there instead.";
  it.each([
    ["a reason", { kept_reason: MANAGED }, [MANAGED]],
    [
      "protected, which says it already",
      { kept_reason: MANAGED, protected: true },
      ["Protected. Kestrin never one-click cleans this."],
    ],
    ["no reason", { kept_reason: null }, []],
  ])("kept: %s", (_, more, note) => {
    const selection = explanation({ cleanable: false, ...more });
    expect(textsByClass(explore({ selection }), "protected-note")).toEqual(note);
  });

  it("marks the badge with the tier's shape and writes it in the tier's readable hue", () => {
    const selection = explanation({ tier: "your-files" });
    const [badge] = byClass(explore({ selection }), "badge");
    expect(textOf(badge.children)).toBe("Your files");
    expect(badge.props.style).toEqual({
      color: "var(--tier-your-files-text)",
      borderColor: "#e57573",
    });
    expect(byClass([badge], "mark")[0].props).toMatchObject({ "data-tier": "your-files" });
  });

  it.each([
    [false, 4.25, ["Scanned in 4.2 s"], []],
    [false, 0.04, ["Scanned in under a second"], []],
    [true, 4.25, [], [`Scanning…${(1234).toLocaleString()} items`]],
  ])("scan running %s: %j, %j", (scanRunning, scanSeconds, time, rescan) => {
    const shown = explore({
      scanRunning,
      scanSeconds,
      progress: { entries: 1234, errors: 0, bytes: 0 },
    });
    expect(textsByClass(shown, "scan-time")).toEqual(time);
    expect(textsByClass(shown, "rescan")).toEqual(rescan);
    // The header keeps its room: the rescan and its Stop are in the status line.
    const buttons = (cls: string) =>
      elements(byClass(shown, cls))
        .filter((e) => e.tag === "button")
        .map((b) => textOf(b.children));
    expect(buttons("header-right")).toEqual(["New scan"]);
    expect(buttons("status-line")).toEqual(scanRunning ? ["Stop"] : []);
  });

  it("names a rule beside an item only when it says more than the name", () => {
    const personal = node("/home/u/p", 2, [
      node("/home/u/p/Videos", 1, [], { tier: "your-files", rule_name: "Videos" }),
      node("/home/u/p/target", 1, [], { tier: "caution", rule_name: "Rust build directory" }),
    ]);
    const shown = explore({ view: personal });
    expect(textsByClass(shown, "row-name")).toEqual(["Videos", "target Rust build directory"]);
  });

  // [case, toast, its button]
  it.each([
    ["a toast with an action", { toastText: "Moved", toastAction: "Undo" }, ["Undo"]],
    ["a toast without", { toastText: "Moved", toastAction: null }, []],
  ])("%s: its button is a real one, in the tab order", (_, state, buttons) => {
    const [region] = elements(explore(state)).filter((e) => e.props.class === "toast-region");
    const found = elements([region]).filter((e) => e.tag === "button");
    expect(found.map((b) => textOf(b.children))).toEqual(buttons);
    for (const b of found) expect(b.props.tabIndex).toBeUndefined();
  });

  it("keeps the scan's figures out of the header, in the status line", () => {
    const shown = explore({ scanSeconds: 2, unreadPlaces: 3, freedTotal: 2e6, trashedTotal: 5e6 });
    const [header] = elements(shown).filter((e) => e.tag === "header");
    const [status] = elements(shown).filter((e) => e.tag === "footer");
    const figures = ["scan-time", "unread-note", "freed-badge", "trashed-badge"] as const;
    expect(textsByClass([header], ...figures)).toEqual([]);
    expect(textsByClass([status], ...figures)).toEqual([
      "Scanned in 2.0 s",
      "3 places could not be read",
      "✦ 2 MB freed",
      "5 MB waiting in the Trash",
    ]);
  });

  it("announces the toast in a live region", () => {
    const [region] = elements(explore({ toastText: "Freed 2 MB · moved" })).filter(
      (e) => e.props.class === "toast-region",
    );
    expect(region.props).toMatchObject({ role: "status", "aria-live": "polite" });
    expect(textsByClass([region], "toast")).toEqual(["Freed 2 MB · moved"]);
  });

  it("names a heading for the screen", () => {
    const heading = elements(explore({})).find((e) => e.tag === "h1");
    expect(heading && textOf(heading.children)).toBe("Contents of ~/p");
  });
});

describe("breadcrumbs", () => {
  /** The crumbs as shown: buttons as they are, plain text in brackets, the current one starred. */
  function crumbsOf(viewPath: string, scanRoot: string): string[] {
    const shown = show(Explore, { ...EXPLORE, view: node(viewPath, 1) }, scanRoot);
    return byClass(shown, "crumb").map((c) => {
      const text = textOf(c.children);
      if (c.tag === "button") return text;
      return c.props["aria-current"] === "location" ? `*${text}` : `[${text}]`;
    });
  }

  it.each([
    ["/home/u/p/a", "/home/u", ["⌂ Home", "p", "*a"]],
    ["/home/u/p/a", "/home/u/p", ["[⌂ Home]", "p", "*a"]],
    ["/home/u", "/home/u", ["*⌂ Home"]],
    ["/tmp/uia/tree", "/tmp/uia", ["[/]", "[tmp]", "uia", "*tree"]],
    ["/tmp/uia", "/", ["/", "tmp", "*uia"]],
  ])("of %s scanned at %s", (viewPath, root, expected) => {
    expect(crumbsOf(viewPath, root)).toEqual(expected);
  });

  it("puts a › between the crumbs, hidden from screen readers", () => {
    const shown = show(Explore, { ...EXPLORE, view: node("/tmp/uia", 1) }, "/");
    const seps = byClass(shown, "crumb-sep");
    expect(seps.map((c) => textOf(c.children))).toEqual(["›", "›"]);
    for (const sep of seps) expect(sep.props["aria-hidden"]).toBe("true");
  });
});

/** The explore screen of a page in the given state, scanned at `scanRoot`. */
describe("the legend", () => {
  const usr = node("/usr", 9_000, [
    node("/usr/lib", 6_000, [node("/usr/lib/x", 6_000, [], { tier: "system" })], {
      tier: "system",
    }),
    node("/usr/share", 2_000, [], { tier: "system", is_dir: true }),
    node("/usr/\u0000", 1_000, [], { name: "3 files", loose: true }),
  ]);
  const home = node("/home/u", 10_000, [
    node("/home/u/.cache", 4_000, [node("/home/u/.cache/pip", 4_000, [], { tier: "safe" })], {
      tier: "safe",
    }),
    node("/home/u/Documents", 3_000, [], { tier: "your-files", is_dir: true }),
    node("/home/u/target", 2_000, [], { tier: "caution", is_dir: true }),
    node("/home/u/locked", 1_000, [], { is_dir: true, unreadable: true }),
    // Too thin to draw: its tier is not on the map.
    node("/home/u/.config", 1, [], { tier: "system", is_dir: true }),
  ]);
  // [case, view, the legend's words, the marks' tiers]
  it.each([
    ["system places, files shown together", usr, " system rest of a folder", ["system"]],
    [
      "a home: each tier drawn, a folder not read, no mark for what is not drawn",
      home,
      " safe to clean caution your files rest of a folder can't be read",
      ["safe", "caution", "your-files"],
    ],
    ["an empty folder", node("/e", 0, [], { is_dir: true }), "", []],
  ] as const)("%s", (_, view, words, marks) => {
    const [legend] = byClass(show(Explore, { ...EXPLORE, view }), "legend");
    expect(textOf(legend.children)).toBe(words);
    expect(byClass([legend], "mark").map((m) => m.props["data-tier"])).toEqual(marks);
  });
});

function exploreAt(state: Partial<PageState>, scanRoot = "/home/u"): Node[] {
  return show(Explore, { ...EXPLORE, ...state }, scanRoot);
}

describe("the explore header's source line", () => {
  const file = { path: "/home/u/scans/srv.json", made_by: "ncdu 1.18", timestamp: 1_700_000_000 };

  // [case, state, scan root, the header's texts between the crumbs and "New scan"]
  it.each([
    [
      "the volume of a live scan",
      { disk: { total: 250e9, free: 48.2e9 }, rootSize: 30e9, scanSeconds: 2 },
      "/home/u",
      ["48 GB free of 250 GB · Home takes 12%", "Scanned in 2.0 s"],
    ],
    [
      "a folder elsewhere",
      { disk: { total: 1e12, free: 5e11 }, rootSize: 1e9 },
      "/srv/data",
      ["500 GB free of 1000 GB · data takes <1%"],
    ],
    ["a volume that could not be asked", { disk: null, scanSeconds: 2 }, "/", ["Scanned in 2.0 s"]],
    [
      "a volume that did not answer",
      { disk: null, diskUnknown: "The volume holding /mnt/nfs did not answer.", scanSeconds: 2 },
      "/mnt/nfs",
      ["Free space unknown", "Scanned in 2.0 s"],
    ],
    [
      "a map from a scan file",
      { scanFile: file, disk: null, diskUnknown: "not of this computer", scanSeconds: 2 },
      "/srv",
      [expect.stringMatching(/^From srv\.json, made by ncdu 1\.18 on .*2023/), "Read-only"],
    ],
  ])("%s", (_, state, root, texts) => {
    const shown = exploreAt(state as Partial<PageState>, root);
    expect(
      textsByClass(shown, "disk-space", "disk-unknown", "scan-time", "scan-source", "read-only"),
    ).toEqual(texts);
  });

  it("tells why the free space is unknown in its title", () => {
    const why = "The volume holding /mnt/nfs did not answer within 2 seconds.";
    const [unknown] = byClass(
      exploreAt({ disk: null, diskUnknown: why }, "/mnt/nfs"),
      "disk-unknown",
    );
    expect(unknown.props.title).toBe(why);
  });

  // [made_by, timestamp, text]
  it.each([
    ["ncdu 1.18", 1_700_000_000, "From srv.json, made by ncdu 1.18 on Nov 14, 2023, 10:13 PM"],
    ["", 1_700_000_000, "From srv.json, made Nov 14, 2023, 10:13 PM"],
    ["gdu v5.29.0", 0, "From srv.json, made by gdu v5.29.0"],
    ["", 0, "From srv.json"],
  ])("says %j made it at %d", (madeBy, timestamp, text) => {
    expect(sourceText({ ...file, made_by: madeBy, timestamp }, "en-US", "UTC")).toBe(text);
  });

  it("keeps the paths of another computer's map as they are", () => {
    const view = node("/home/u/p", 1, [node("/home/u/p/a", 1)]);
    const shown = exploreAt({
      view,
      scanFile: file,
      selection: explanation({ path: "/home/u/p/a" }),
    });
    expect(textsByClass(shown, "panel-path")).toEqual(["/home/u/p/a"]);
    expect(byClass(shown, "crumb").map((c) => textOf(c.children))).toEqual(["/", "home", "u", "p"]);
  });
});

describe("what the volume adds to the status line and the panel", () => {
  const volume = {
    total: 250e9,
    free: 48.2e9,
    used: 201.8e9,
    volume_top: false,
    shares_blocks: false,
    unseen: null,
  };
  const notes = (shown: Node[]) => textsByClass(shown, "unseen", "shared-blocks", "panel-note");

  // [case, the volume's figures, the panel's notes then the status line's]
  it.each([
    ["a folder inside its volume", volume, []],
    [
      "the top of its volume",
      { ...volume, unseen: 3_214_000_000 },
      ["Not seen by this scan: 3.2 GB"],
    ],
    [
      "a volume top whose every byte was seen",
      { ...volume, unseen: 0 },
      ["Not seen by this scan: 0 B"],
    ],
    [
      "a volume that shares blocks",
      { ...volume, shares_blocks: true },
      [
        "This volume can share blocks with snapshots or copies, so cleaning this may free less than its size.",
        "Shared blocks: a clean may free less",
      ],
    ],
  ])("%s", (_, disk, texts) => {
    expect(notes(exploreAt({ disk, rootSize: 30e9 }))).toEqual(texts);
  });

  it("gives the exact bytes not seen and where they may be, in the note's title", () => {
    const [note] = byClass(exploreAt({ disk: { ...volume, unseen: 1_234_567 } }), "unseen");
    expect(note.props.title).toBe(
      "1,234,567 bytes in use on this volume lie outside everything this scan counted: other " +
        "users' files, places that could not be read, the filesystem's own records and reserves, " +
        "and snapshots.",
    );
  });

  it("says nothing of a volume for a map read from a scan file", () => {
    const file = { path: "/x.json", made_by: "", timestamp: 0 };
    const disk = { ...volume, shares_blocks: true, unseen: 5 };
    expect(notes(exploreAt({ disk, scanFile: file }))).toEqual([]);
  });
});

describe("the panel's actions", () => {
  const file = { path: "/x.json", made_by: "", timestamp: 0 };
  // [case, selection, state, buttons]
  it.each([
    ["a folder", { is_dir: true }, {}, ["Refresh", "Show in Files"]],
    ["a file", { is_dir: false }, {}, ["Show in Files"]],
    [
      "a folder being refreshed",
      { is_dir: true },
      { refreshing: "/home/u/.npm" },
      ["Refreshing…", "Show in Files"],
    ],
    [
      "another folder being refreshed",
      { is_dir: true },
      { refreshing: "/home/u/x" },
      ["Refresh", "Show in Files"],
    ],
    // Another computer's folders: nothing to scan again or show here.
    ["a folder of a scan file's map", { is_dir: true }, { scanFile: file }, []],
    // Its own cleaner freed nothing: the Trash is offered in the clean button's place.
    [
      "an item whose cleaner freed nothing",
      { is_dir: false, cleanable: true },
      { trashOffers: [{ path: "/home/u/.npm", detail: "x ran but freed nothing" }] },
      ["Move to Trash", "Show in Files"],
    ],
    [
      "a cleanable item",
      { is_dir: false, cleanable: true },
      {},
      ["✦ Clean safely · free 2 MB", "Show in Files"],
    ],
    // A folder's files, shown as one: no entry of their own to show, refresh or clean.
    ["the files of a folder", { is_dir: false, loose: true as const }, {}, []],
    ["a folder that cannot be read", { is_dir: true }, {}, ["Refresh", "Show in Files"]],
  ])("for %s", (_, sel, state, buttons) => {
    const selection = explanation({ cleanable: false, ...sel });
    const shown = exploreAt({ selection, ...state } as Partial<PageState>);
    const actions = elements(byClass(shown, "panel-actions")).filter((e) => e.tag === "button");
    expect(actions.map((b) => textOf(b.children))).toEqual(buttons);
    const refresh = actions.find((b) => b.props.class === "refresh");
    if (refresh) expect(refresh.props["aria-disabled"]).toBe("refreshing" in state);
  });
});

describe("a folder's files and an unreadable folder", () => {
  const view = node("/home/u/p", 3000, [
    node("/home/u/p/closed", 2000, [], {
      is_dir: true,
      unreadable: true,
      rule_name: "Can't be read by your account",
    }),
    node("/home/u/p/\u0000", 1000, [], { name: "4 files", loose: true }),
  ]);

  it("lists them with marks of their own, and no way into either of the files", () => {
    const rows = elements(exploreAt({ view })).filter((e) => e.props.role === "option");
    expect(rows.map((r) => r.props["aria-label"])).toEqual([
      "closed, Can't be read by your account, 2 KB, 67%, Unknown, folder",
      "4 files, 1 KB, 33%, Unknown",
    ]);
    expect(byClass([rows[0]], "dot").map((d) => d.props.class)).toEqual(["dot hatched"]);
    expect(byClass([rows[1]], "dot").map((d) => d.props.class)).toEqual(["dot loose"]);
    expect(byClass([rows[1]], "row-drill")).toEqual([]);
  });

  it("says in the panel which folder the files are in, without a tier's badge", () => {
    const selection = looseExplanation(view.children[1]);
    const shown = exploreAt({ view, selection });
    expect(textsByClass(shown, "panel-path")).toEqual(["~/p · 4 files"]);
    expect(textsByClass(shown, "panel-what")[0]).toMatch(/^Files directly in p, shown together/);
    expect(byClass(shown, "badge")).toEqual([]);
  });

  // [places not read, the header's note]
  it.each([
    [0, []],
    [1, ["1 place could not be read"]],
    [2048, [`${(2048).toLocaleString()} places could not be read`]],
  ])("with %d places not read, the header says %j", (count, texts) => {
    expect(textsByClass(exploreAt({ view, unreadPlaces: count }), "unread-note")).toEqual(texts);
  });
});

describe("linked rows", () => {
  const view = node("/home/u/p", 4000, [
    node("/home/u/p/a-folder-with-a-name-too-long-for-its-row", 3000, [
      node("/home/u/p/a-folder-with-a-name-too-long-for-its-row/x", 3000),
    ]),
    node("/home/u/p/f", 1000),
  ]);

  // [what the pointer is on, the rows marked]
  it.each([
    [null, []],
    ["/home/u/p/f", ["f"]],
    // A part of a folder on the map marks the folder's row.
    [
      "/home/u/p/a-folder-with-a-name-too-long-for-its-row/x",
      ["a-folder-with-a-name-too-long-for-its-row"],
    ],
    ["/home/u/p", []],
  ])("pointing at %s marks %j", (pointed, marked) => {
    const shown = exploreAt({ view, pointed });
    const rows = byClass(shown, "linked").map((r) => String(r.props["data-path"]).split("/").pop());
    expect(rows).toEqual(marked);
  });

  it("gives each row its share of the folder and its whole name on hover", () => {
    const shown = exploreAt({ view });
    expect(textsByClass(shown, "row-share")).toEqual(["75%", "25%"]);
    expect(byClass(shown, "row-name").map((n) => n.props.title)).toEqual([
      "a-folder-with-a-name-too-long-for-its-row",
      "f",
    ]);
  });
});

describe("the path field", () => {
  it("offers the desktop's chooser in the window, and completes as a combobox in a browser", () => {
    const field = (state: Partial<PageState>) => {
      const shown = show(Welcome, state);
      const input = elements(shown).find((e) => e.tag === "input")!;
      const buttons = elements(byClass(shown, "path-row"))
        .filter((e) => e.tag === "button")
        .map((b) => textOf(b.children));
      return { shown, input, buttons };
    };
    const window = field({ inWindow: true });
    expect(window.buttons).toEqual(["Choose…", "Scan"]);
    expect(window.input.props.role).toBeUndefined();
    expect(byClass(window.shown, "folder-options")).toEqual([]);

    const closed = field({});
    expect(closed.buttons).toEqual(["Scan"]);
    expect(closed.input.props).toMatchObject({
      role: "combobox",
      "aria-expanded": false,
      "aria-controls": "folder-options",
      "aria-activedescendant": undefined,
    });
    expect(byClass(closed.shown, "folder-options")[0].props.hidden).toBe(true);

    const completion = { names: ["a", "b"], options: ["/x/a/", "/x/b/"], active: 1 };
    const open = field({ completion });
    expect(open.input.props).toMatchObject({
      "aria-expanded": true,
      "aria-activedescendant": "folder-option-1",
    });
    const [list] = byClass(open.shown, "folder-options");
    expect(list.props).toMatchObject({ role: "listbox", id: "folder-options", hidden: false });
    const options = elements(list.children).filter((e) => e.props.role === "option");
    expect(options.map((o) => [o.props.id, o.props["aria-selected"], textOf(o.children)])).toEqual([
      ["folder-option-0", false, "a/"],
      ["folder-option-1", true, "b/"],
    ]);
  });

  it("says what else it takes", () => {
    expect(textsByClass(show(Welcome, {}), "path-hint")).toEqual([
      "A folder, or a scan file from ncdu, gdu or Kestrin.",
    ]);
  });
});

describe("the scanning heading", () => {
  it.each([
    [null, "Scanning…"],
    ["/home/u", "Scanning your home folder…"],
    ["/srv", "Scanning /srv…"],
  ])("for %j reads %j", (scanTarget, heading) => {
    const shown = show(Scanning, { screen: "scanning", scanTarget });
    expect(textOf(elements(shown).filter((e) => e.tag === "h2"))).toBe(heading);
  });
});

describe("what can be freed", () => {
  const CACHE = freeItem("/home/u/.cache", 3_000_000_000);
  const NPM = freeItem("/home/u/.npm", 1_200_000_000, "safe", { regenerates: null });
  const MODULES = freeItem("/home/u/p/web/node_modules", 10_000_000_000, "caution");
  // Largest first, as the back end lists them: the caution item leads.
  const ANSWER = reclaimableOf([MODULES, CACHE, NPM]);
  const TRASH = {
    path: "/home/u/.local/share/Trash",
    size: 500_000_000,
    shared: 0,
    cleaner_display: "gio trash --empty",
  };
  const free = (state: Partial<PageState>) => exploreAt({ freeOpen: true, ...state });
  const optionsOf = (shown: Node[]) => elements(shown).filter((e) => e.props.role === "option");

  // [case, state, the header's button, or null when it does not show]
  it.each([
    // The page's own sizes: whole gigabytes from 10 GB up.
    ["a live map", { reclaimable: ANSWER }, "✦ 14 GB reclaimable"],
    [
      "with the Trash",
      { reclaimable: reclaimableOf([NPM], { trash: TRASH }) },
      "✦ 1.7 GB reclaimable",
    ],
    ["nothing to free", { reclaimable: reclaimableOf([]) }, null],
    ["before the answer", { reclaimable: null }, null],
    [
      "a map read from a scan file",
      { reclaimable: ANSWER, scanFile: { path: "/x.json", made_by: "", timestamp: 0 } },
      null,
    ],
  ])("the header's button on %s", (_, state, label) => {
    const buttons = byClass(exploreAt(state as Partial<PageState>), "free-button");
    expect(buttons.map((b) => textOf(b.children))).toEqual(label === null ? [] : [label]);
    if (label !== null) expect(buttons[0].props["aria-pressed"]).toBe(false);
  });

  // [case, state, what the view says besides its list]
  it.each([
    ["loading", { reclaimable: null }, ["Finding what can be freed…"]],
    [
      "a failure",
      { reclaimable: null, reclaimableError: "no scan yet" },
      ["Could not find what can be freed: no scan yetTry again"],
    ],
    [
      "nothing to free",
      { reclaimable: reclaimableOf([]) },
      [
        "Nothing to free here: no cache, build output or download that a rule knows is taking space.",
      ],
    ],
    [
      "items left out",
      { reclaimable: { ...ANSWER, left_out: 3 } },
      [
        "And 3 items more, too small to list here: they are counted in the totals, and Clean all " +
          "safe takes the safe ones too.",
      ],
    ],
    [
      "the system's trees left out, with nothing else to free",
      { reclaimable: { ...reclaimableOf([]), system_left_out: "Nothing under /usr is listed." } },
      [
        "Nothing to free here: no cache, build output or download that a rule knows is taking space.",
        "Nothing under /usr is listed.",
      ],
    ],
    [
      "the system's trees left out beside the items",
      { reclaimable: { ...ANSWER, system_left_out: "Nothing under /usr is listed." } },
      ["Nothing under /usr is listed."],
    ],
  ])("%s", (_, state, notes) => {
    expect(textsByClass(free(state as Partial<PageState>), "free-note")).toEqual(notes);
  });

  it("sizes each item by what its clean frees, and says what is freed now and after the Trash", () => {
    const linked = { ...MODULES, shared: 9_000_000_000 };
    const answer = reclaimableOf([CACHE, NPM, linked], {
      frees: { now: 1_200_000_000, after_emptying_trash: 4_000_000_000 },
    });
    const shown = free({ reclaimable: answer, selection: null });
    const row = optionsOf(shown).find((o) => o.props["data-path"] === MODULES.path)!;
    expect(textsByClass([row], "row-size")).toEqual(["1.0 GB"]);
    expect(textsByClass(shown, "free-when")).toEqual([
      "1.2 GB is freed at once by the tools' own cleaners; 4.0 GB goes to the Trash and is " +
        "freed only once you empty it.",
    ]);
  });

  it("lists the safe items first, then the caution ones with what comes back", () => {
    const shown = free({ reclaimable: ANSWER, selection: null });
    const options = optionsOf(shown);
    expect(options.map((o) => o.props["data-path"])).toEqual([CACHE.path, NPM.path, MODULES.path]);
    expect(options.map((o) => o.props.tabIndex)).toEqual([0, -1, -1]);
    expect(options[2].props["aria-label"]).toBe(
      "node_modules, ~/p/web, Node.js project dependencies · Yes — on npm install, 10 GB, Caution",
    );
    // Each with its tier's mark, and the caution items' warning in the warning colour.
    expect(options.map((o) => byClass([o], "mark")[0].props["data-tier"])).toEqual([
      "safe",
      "safe",
      "caution",
    ]);
    expect(byClass(shown, "warn").map((e) => textOf(e.children))).toEqual([
      "Node.js project dependencies · Yes — on npm install",
    ]);
    expect(textsByClass(shown, "free-back")).toEqual([
      "App cache · Yes — rebuilt as the app runs",
      "App cache",
      "Node.js project dependencies · Yes — on npm install",
    ]);
    const groups = elements(shown).filter((e) => e.props.role === "group");
    expect(groups.map((g) => g.props["aria-label"])).toEqual([
      "Safe to clean, 4.2 GB",
      "Caution — check what comes back, 10 GB",
    ]);
    expect(textsByClass(shown, "free-totals")).toEqual([
      "4.2 GB safe (2 items) · 10 GB caution (1 item)",
    ]);
    expect(textsByClass(shown, "free-all")).toEqual(["✦ Clean all safe · 4.2 GB"]);
    // The selection is the focus stop and is marked.
    const [, npm] = optionsOf(free({ reclaimable: ANSWER, selection: explanation() }));
    expect(npm.props).toMatchObject({ tabIndex: 0, "aria-selected": true });
  });

  it.each([
    ["no Trash", ANSWER, []],
    ["a null Trash", reclaimableOf(ANSWER.items, { trash: null }), []],
    ["the Trash", reclaimableOf(ANSWER.items, { trash: TRASH }), ["Empty Trash…"]],
  ])("offers Empty Trash with %s", (_, reclaimable, buttons) => {
    expect(textsByClass(free({ reclaimable }), "free-trash-button")).toEqual(buttons);
  });

  it("confirms Empty Trash like any caution item, Stop while it runs", () => {
    const reclaimable = reclaimableOf([], { trash: TRASH });
    const strip = (cleaning: boolean) => {
      const [confirm] = byClass(free({ reclaimable, trashConfirming: true, cleaning }), "confirm");
      return [
        textOf([confirm.children[0]]),
        ...elements(confirm.children)
          .filter((e) => e.tag === "button")
          .map((b) => `${textOf(b.children)}${b.props["aria-disabled"] ? " (disabled)" : ""}`),
      ];
    };
    const sentence =
      "Runs gio trash --empty: everything in the Trash (500 MB) is deleted for good.";
    expect(strip(false)).toEqual([sentence, "Confirm", "Cancel"]);
    expect(strip(true)).toEqual([sentence, "Emptying… (disabled)", "Stop"]);
  });

  const UNDOABLE = {
    path: CACHE.path,
    name: ".cache",
    outcome: {
      freed: 3e9,
      reclaimed: 0,
      in_trash: 3e9,
      method: "trash",
      detail: "",
      trash_entry: "/home/u/.local/share/Trash/files/.cache",
    },
  };
  const BY_COMMAND = {
    path: NPM.path,
    name: ".npm",
    outcome: {
      freed: 1.2e9,
      reclaimed: 1.2e9,
      in_trash: 0,
      method: "official-cleaner",
      detail: "",
    },
  };
  const batch = (more: Partial<Batch>): Batch => ({
    phase: "confirming",
    items: [CACHE, NPM],
    current: 0,
    stopping: false,
    results: [],
    ...more,
  });

  // [case, batch, what it says, its buttons, the marks of the listed items]
  it.each([
    ["confirming", batch({}), [], ["Clean all", "Cancel"], []],
    [
      "running",
      batch({
        phase: "running",
        current: 1,
        results: [
          {
            path: CACHE.path,
            name: ".cache",
            outcome: { freed: 3e9, reclaimed: 0, in_trash: 3e9, method: "trash", detail: "" },
          },
        ],
      }),
      ["Cleaning 2 of 2: .npm… So far: Freed 0 B · 3.0 GB waiting in the Trash"],
      ["Stop"],
      ["Moved to Trash", "Cleaning…"],
    ],
    [
      "stopping",
      batch({ phase: "running", stopping: true }),
      ["Stopping after 1 of 2: .cache… So far: Freed 0 B · 0 B waiting in the Trash"],
      ["Stop .cache now"],
      ["Cleaning…"],
    ],
    [
      "done with a failure",
      batch({
        phase: "done",
        results: [
          {
            path: CACHE.path,
            name: ".cache",
            outcome: { freed: 3e9, reclaimed: 0, in_trash: 3e9, method: "trash", detail: "" },
          },
          { path: NPM.path, name: ".npm", outcome: { error: "permission denied" } },
        ],
      }),
      [
        "1 of 2 safe items cleaned" +
          "Freed 0 B · 3.0 GB waiting in the Trash. What went to the Trash takes its space until the Trash is emptied." +
          ".npm: permission denied",
      ],
      ["Done"],
      ["Moved to Trash", "Failed"],
    ],
    [
      "done with a move that can be undone and one by its command",
      batch({ phase: "done", results: [UNDOABLE, BY_COMMAND] }),
      [
        "All 2 safe items cleaned" +
          "Freed 1.2 GB · 3.0 GB waiting in the Trash. What went to the Trash takes its space until the Trash is emptied." +
          "Undo all puts back the item moved to the Trash. The one cleaned by its own command cannot be undone.",
      ],
      ["Undo all", "Done"],
      ["Moved to Trash", "Freed"],
    ],
    [
      "whose Undo all runs",
      batch({
        phase: "done",
        results: [UNDOABLE, BY_COMMAND],
        undo: { phase: "running", items: [CACHE], results: [] },
      }),
      [
        "All 2 safe items cleaned" +
          "Freed 1.2 GB · 3.0 GB waiting in the Trash. What went to the Trash takes its space until the Trash is emptied." +
          "Putting back 1 of 1: .cache…",
      ],
      ["Done"],
      ["Moved to Trash", "Freed"],
    ],
    [
      "whose Undo all put it back",
      batch({
        phase: "done",
        results: [UNDOABLE, BY_COMMAND],
        undo: { phase: "done", items: [CACHE], results: [{ ...CACHE, error: null }] },
      }),
      [
        "All 2 safe items cleaned" +
          "Freed 1.2 GB · 3.0 GB waiting in the Trash. What went to the Trash takes its space until the Trash is emptied." +
          "Put back the item from the Trash",
      ],
      ["Done"],
      ["Put back", "Freed"],
    ],
    [
      "whose Undo all was refused",
      batch({
        phase: "done",
        results: [UNDOABLE, BY_COMMAND],
        undo: {
          phase: "done",
          items: [CACHE],
          results: [
            { path: CACHE.path, name: ".cache", error: "Something else is at ~/.cache now." },
          ],
        },
      }),
      [
        "All 2 safe items cleaned" +
          "Freed 1.2 GB · 3.0 GB waiting in the Trash. What went to the Trash takes its space until the Trash is emptied." +
          "Put back 0 of 1 item from the Trash · 1 could not be put back" +
          ".cache: Something else is at ~/.cache now.",
      ],
      ["Done"],
      ["Moved to Trash", "Freed"],
    ],
  ])("a batch %s", (_, b, says, buttons, marks) => {
    const shown = free({ reclaimable: ANSWER, batch: b, cleaning: b.phase === "running" });
    const [status] = byClass(shown, "batch-text");
    expect(status.props.role).toBe("status");
    expect(status.children.length === 0 ? [] : [textOf(status.children)]).toEqual(says);
    // Stop and Done sit with the text they go with; the confirmation in the Clean button's place.
    const actions = byClass(shown, b.phase === "confirming" ? "free-actions" : "batch-box")[0];
    expect(
      elements([actions])
        .filter((e) => e.tag === "button")
        .map((e) => textOf(e.children)),
    ).toEqual(buttons);
    // Each row says how its clean went, in the list's order (safe first).
    expect(textsByClass(shown, "free-mark")).toEqual(marks);
    if (b.phase === "confirming") {
      // It lists every item it takes, with the total.
      expect(textsByClass(shown, "free-confirm-name")).toEqual(["~/.cache", "~/.npm"]);
      expect(textOf([byClass(shown, "free-confirm")[0].children[0]])).toBe(
        "Clean these 2 safe items, 4.2 GB in all? Each runs its official cleaner where it has one, " +
          "else moves to the Trash (undoable). Caution items are left alone.",
      );
    }
  });

  // [freed, moved to Trash, the header's badges]
  it.each([
    [0, 0, []],
    [2_000_000, 0, ["✦ 2 MB freed"]],
    [0, 3_000_000, ["3 MB waiting in the Trash"]],
    [2_000_000, 3_000_000, ["✦ 2 MB freed", "3 MB waiting in the Trash"]],
  ])(
    "the header says %d freed apart from %d moved to the Trash",
    (freedTotal, trashedTotal, badges) => {
      expect(
        textsByClass(exploreAt({ freedTotal, trashedTotal }), "freed-badge", "trashed-badge"),
      ).toEqual(badges);
    },
  );

  it("takes the disk map's place, the panel beside it, and closes with a visible button", () => {
    const shown = free({ reclaimable: ANSWER });
    expect(elements(shown).filter((e) => e.props["aria-label"] === "Disk map")).toEqual([]);
    expect(byClass(shown, "list")).toEqual([]);
    expect(byClass(shown, "panel")).toHaveLength(1);
    const [section] = byClass(shown, "free");
    expect(section.props["aria-labelledby"]).toBe("free-title");
    expect(textsByClass(shown, "free-close")).toEqual(["Back to map"]);
    expect(
      byClass(free({ reclaimable: ANSWER, cleaning: true }), "free-close")[0].props[
        "aria-disabled"
      ],
    ).toBe(true);
  });
});

describe("the explore screen compared with a stored scan", () => {
  const MiB = 1_048_576;
  const SINCE = { id: 5, root: "/home/u/p", time: 1_700_000_000, total: 40e6, threshold: MiB };
  const view = node("/home/u/p", 60e6, [
    node("/home/u/p/grown", 30e6, [], { was: 10e6, is_dir: true }),
    node("/home/u/p/new", 20e6, [], { was: null }),
    node("/home/u/p/shrunk", 5e6, [], { was: 25e6 }),
    node("/home/u/p/same", 5e6, [], { was: 5e6 }),
  ]);
  // Three smaller items: the page's own row, of which the comparison says nothing.
  const withRest = { ...view, truncated_count: 3, truncated_size: 1000 };
  const compared = (state: Partial<PageState>) =>
    show(Explore, { ...EXPLORE, view: withRest, comparison: SINCE, rootSize: 60e6, ...state });
  const options = (shown: Node[]) => elements(shown).filter((e) => e.props.role === "option");

  it("gives each row its change, in words for a screen reader, and nothing for the page's own", () => {
    const rows = options(compared({ selection: null }));
    expect(rows.map((r) => textsByClass([r], "row-growth")[0] ?? null)).toEqual([
      "+20 MB",
      "new or under 1 MB",
      "\u221220 MB",
      "no change",
      null,
    ]);
    expect(rows.map((r) => r.props["aria-label"])).toEqual([
      "grown, 30 MB, 50%, +20 MB since then, Unknown, folder",
      "new, 20 MB, 33%, new or under 1 MB, not in that scan, Unknown",
      "shrunk, 5 MB, 8%, \u221220 MB since then, Unknown",
      "same, 5 MB, 8%, no change since then, Unknown",
      "3 smaller items, 1 KB, <1%, Unknown",
    ]);
    expect(byClass(rows, "row-growth").map((e) => e.props.class)).toEqual([
      "row-growth up",
      "row-growth ",
      "row-growth down",
      "row-growth ",
    ]);
  });

  it("says nothing of changes without a comparison, even where the view carries them", () => {
    // A page loaded while the back end holds a comparison it never set: sizes alone.
    const shown = show(Explore, { ...EXPLORE, view });
    expect(byClass(shown, "row-growth")).toEqual([]);
    expect(byClass(shown, "compare-bar")).toEqual([]);
    expect(byClass(shown, "growth-legend")).toEqual([]);
    expect(byClass(shown, "legend")).toHaveLength(1);
  });

  it("shows the growth colours' legend in the tiers' place, and what the map is compared with", () => {
    const shown = compared({});
    expect(byClass(shown, "legend").map((e) => e.props.class)).toEqual(["legend growth-legend"]);
    expect(byClass(shown, "growth-swatch").map((e) => e.props["aria-label"])).toHaveLength(7);
    expect(textsByClass(shown, "growth-note")).toEqual([
      "grey: about the same, or not known; items under 1 MB were not stored",
    ]);
    const [bar] = byClass(shown, "compare-bar");
    expect(bar.props).toMatchObject({ role: "region", "aria-label": "Comparison" });
    expect(textsByClass([bar], "compare-text")).toEqual([
      `Compared with the scan of ${scanDate(SINCE.time)}, then 40 MB · +20 MB since`,
    ]);
    expect(
      elements([bar])
        .filter((e) => e.tag === "button")
        .map((b) => textOf(b.children)),
    ).toEqual(["What grew?", "Stop comparing"]);
    expect(byClass([bar], "grew-button")[0].props["aria-pressed"]).toBe(false);
  });

  const scan = (id: number, time: number, total: number) => ({
    id,
    root: "/home/u/p",
    time,
    total,
    entries: 1,
    errors: 0,
  });

  it.each([
    ["before the folder's scans are known", null, null, false, false],
    ["with only the scan shown stored", [scan(9, 2e9, 60e6)], 9, false, false],
    ["with an earlier scan stored", [scan(9, 2e9, 60e6), scan(5, 1e9, 40e6)], 9, false, true],
    ["while compared", [], null, true, true],
  ] as const)("offers Compare with… %s: %s", (_, storedScans, shownScanId, on, offered) => {
    const shown = show(Explore, {
      ...EXPLORE,
      storedScans: storedScans === null ? null : [...storedScans],
      shownScanId,
      comparison: on ? SINCE : null,
    });
    expect(textsByClass(shown, "compare-button")).toEqual(offered ? ["Compare with…"] : []);
  });

  it("lists the earlier scans as a menu, each with its total and the change since", () => {
    const scans = [scan(9, 2e9, 60e6), scan(5, 1e9, 40e6), scan(4, 0.9e9, 61e6)];
    const open = (state: Partial<PageState>) =>
      show(Explore, {
        ...EXPLORE,
        rootSize: 60e6,
        compareOpen: true,
        shownScanId: 9,
        storedScans: scans,
        ...state,
      });
    const shown = open({ comparison: { ...SINCE, id: 4 } });
    const [button] = byClass(shown, "compare-button");
    expect(button.props).toMatchObject({
      "aria-haspopup": "menu",
      "aria-expanded": true,
      "aria-controls": "compare-menu",
    });
    const [menu] = elements(shown).filter((e) => e.props.role === "menu");
    expect(menu.props).toMatchObject({ id: "compare-menu" });
    const items = elements([menu]).filter((e) => e.props.role === "menuitem");
    expect(items.map((i) => textOf(i.children))).toEqual([
      `${scanDate(1e9)} · 40 MB · +20 MB since`,
      `${scanDate(0.9e9)} · 61 MB · \u22121 MB since`,
    ]);
    expect(items.map((i) => i.props["aria-current"])).toEqual([undefined, "true"]);
    // Its notes while the list is on its way, empty, or refused.
    expect(textsByClass(open({ storedScans: null }), "compare-note")).toEqual([
      "Looking for earlier scans…",
    ]);
    expect(textsByClass(open({ storedScans: [scans[0]] }), "compare-note")).toEqual([
      "No earlier scan of this folder is stored yet. Scan it again later to see what grew.",
    ]);
    const refused = open({ storedScansError: "History is off: database disk image is malformed" });
    expect(textsByClass(refused, "compare-note")).toEqual([
      "History is off: database disk image is malformed",
    ]);
  });

  it("says in the panel how the item grew and what came back", () => {
    const selection = explanation({
      grew: { by: 2.3e9, since: SINCE.time, text: "Grew by 2.3 GB since 14 Dec" },
      came_back: {
        size: 1.2e9,
        cleaned: SINCE.time,
        text: "Came back: 1.2 GB since you cleaned it on 14 Dec",
      },
    });
    const shown = compared({ selection });
    expect(textsByClass(shown, "panel-grew", "panel-came-back")).toEqual([
      "Grew by 2.3 GB since 14 Dec",
      "Came back: 1.2 GB since you cleaned it on 14 Dec",
    ]);
    const shrank = explanation({
      grew: { by: -2e7, since: 1, text: "Shrank by 20 MB since 14 Dec" },
    });
    expect(byClass(compared({ selection: shrank }), "panel-grew")[0].props.class).toBe(
      "panel-grew",
    );
    // Not compared by this page (one left from an earlier page): what came back alone.
    const alone = show(Explore, { ...EXPLORE, selection });
    expect(textsByClass(alone, "panel-grew", "panel-came-back")).toEqual([
      "Came back: 1.2 GB since you cleaned it on 14 Dec",
    ]);
  });

  const GROWTH = {
    since: SINCE,
    items: [
      {
        path: "/home/u/p/grown",
        name: "grown",
        size: 30e6,
        was: 10e6,
        by: 20e6,
        is_dir: true,
        tier: "safe" as const,
        rule_name: "App cache",
      },
      {
        path: "/home/u/p/new/inner",
        name: "inner",
        size: 20e6,
        was: null,
        by: 20e6,
        is_dir: false,
        tier: "unknown" as const,
        rule_name: null,
      },
    ],
  };

  it("lists what grew in the disk map's place, the panel beside it", () => {
    const grew = (state: Partial<PageState>) => compared({ grewOpen: true, ...state });
    const shown = grew({ growth: GROWTH, selection: explanation({ path: "/home/u/p/grown" }) });
    expect(elements(shown).filter((e) => e.props["aria-label"] === "Disk map")).toEqual([]);
    expect(byClass(shown, "panel")).toHaveLength(1);
    expect(byClass(shown, "grew")[0].props["aria-labelledby"]).toBe("grew-title");
    const [box] = elements(shown).filter((e) => e.props.role === "listbox");
    expect(box.props["aria-label"]).toBe("What grew");
    const rows = options([box]);
    expect(
      rows.map((r) => [textsByClass([r], "row-growth")[0], textsByClass([r], "free-back")[0]]),
    ).toEqual([
      ["+20 MB", "was 10 MB, now 30 MB"],
      ["up to +20 MB", "not in that scan (new, or under 1 MB then), now 20 MB"],
    ]);
    // Named by what it shows, as it shows it, then its tier.
    expect(rows.map((r) => textOf(r.children))).toEqual([
      "grown App cache ~/p was 10 MB, now 30 MB +20 MB, Safe to clean, folder",
      "inner ~/p/new not in that scan (new, or under 1 MB then), now 20 MB up to +20 MB, Unknown",
    ]);
    expect(rows.map((r) => r.props["aria-label"])).toEqual([undefined, undefined]);
    expect(rows.map((r) => [r.props["aria-selected"], r.props.tabIndex])).toEqual([
      [true, 0],
      [false, -1],
    ]);
    expect(textsByClass(shown, "free-where")).toEqual(["~/p", "~/p/new"]);
    expect(textsByClass(grew({ growth: null }), "free-note")).toEqual(["Finding what grew…"]);
    expect(textsByClass(grew({ growth: { ...GROWTH, items: [] } }), "free-note")).toEqual([
      "Nothing here grew since then.",
    ]);
    const failed = grew({ growth: null, growthError: "no comparison set" });
    expect(textsByClass(failed, "free-note")).toEqual([
      "Could not find what grew: no comparison setTry again",
    ]);
  });
});

describe("the welcome screen's recent scans", () => {
  const scan = (id: number, root: string, total: number) => ({
    id,
    root,
    time: 1_700_000_000 + id,
    total,
    entries: 1,
    errors: 0,
  });

  it("lists each folder with its total, as buttons that scan it again", () => {
    const shown = show(Welcome, {
      recentScans: [scan(2, "/home/u", 45e9), scan(1, "/srv/data", 1.2e9)],
    });
    const [section] = byClass(shown, "recent");
    expect(section.props["aria-labelledby"]).toBe("recent-title");
    expect(textsByClass(shown, "recent-title")).toEqual(["Recent scans"]);
    const buttons = byClass(shown, "recent-item");
    expect(buttons.map((b) => b.props["aria-label"])).toEqual([
      `Scan again: ⌂ Home · 45 GB · ${scanDate(1_700_000_002)}`,
      `Scan again: /srv/data · 1.2 GB · ${scanDate(1_700_000_001)}`,
    ]);
    expect(buttons.every((b) => b.tag === "button")).toBe(true);
  });

  it("asks before it forgets the history, the focus on Cancel", () => {
    const recentScans = [scan(1, "/home/u", 1)];
    expect(textsByClass(show(Welcome, { recentScans }), "recent-forget")).toEqual([
      "Forget history…",
    ]);
    const [strip] = byClass(show(Welcome, { recentScans, forgetAsked: true }), "confirm");
    expect(strip.props["aria-label"]).toBe("Confirm forgetting the history");
    expect(textOf(strip.children)).toBe(
      "Forget every stored scan and clean? Your files and the map shown stay as they are.ForgetCancel",
    );
    const focused = elements([strip]).filter((e) => e.props["data-focus"] === "");
    expect(focused.map((b) => textOf(b.children))).toEqual(["Cancel"]);
  });

  it.each([
    ["none stored", [], null, []],
    [
      "history off",
      [scan(1, "/home/u", 1)],
      "the database is of a newer version",
      ["History is off: the database is of a newer version"],
    ],
  ])("shows no list with %s", (_, recentScans, historyOff, lines) => {
    const shown = show(Welcome, { recentScans, historyOff });
    expect(byClass(shown, "recent")).toEqual([]);
    expect(textsByClass(shown, "history-off")).toEqual(lines);
  });
});
