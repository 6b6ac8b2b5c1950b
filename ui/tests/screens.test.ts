import { h } from "preact";
import { describe, expect, it } from "vitest";
import type { Api } from "../src/api";
import { initialState, Page, type PageState } from "../src/page";
import { Explore } from "../src/screens/Explore";
import { Onboard, Scanning, Welcome } from "../src/screens/Start";
import { Sunburst } from "../src/screens/Sunburst";
import { explanation, node } from "./fixtures";
import { allWords, expand, textsByClass, type El, type Node } from "./render";

type Screen = typeof Welcome;

/** What `screen` shows for a page in the given state (the chart, a canvas, is left out). */
function show(screen: Screen, state: Partial<PageState>): Node[] {
  const page = new Page({} as Api, null);
  page.state = { ...initialState(), rulesLoaded: 99, homePath: "/home/u", ...state };
  return expand(h(screen, { page }), new Set([Sunburst]));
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
      progress: { entries: 5, errors },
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
    const selection = explanation({ cleanable: false });
    const shown = show(Explore, { ...EXPLORE, selection, platform, fdaGranted });
    expect(textsByClass(shown, "locked-banner")).toEqual(banner);
    expect(textsByClass(shown, "panel-actions")).toEqual([reveal]);
  });
});

describe("words of macOS", () => {
  const MAC_WORDS = /\bMac\b|macOS|Finder|Full Disk Access|System Settings/;
  // Each state shows some on macOS, so the check also proves it can see them.
  const states: Array<[string, Screen, Partial<PageState>]> = [
    ["welcome, access answered true", Welcome, { fdaGranted: true }],
    ["welcome, access answered false", Welcome, { fdaGranted: false }],
    ["onboarding", Onboard, { screen: "onboard", fdaGranted: false }],
    ["scanning with skipped folders", Scanning, { progress: { entries: 9, errors: 3 } }],
    ["explore with a selection", Explore, { ...EXPLORE, fdaGranted: false }],
    ["explore while confirming a clean", Explore, { ...EXPLORE, confirming: true }],
  ];

  it.each(states)("never show on Linux: %s", (_, screen, state) => {
    for (const platform of ["linux", null] as const)
      expect(allWords(show(screen, { ...state, platform }))).not.toMatch(MAC_WORDS);
    expect(allWords(show(screen, { ...state, platform: "macos" }))).toMatch(MAC_WORDS);
  });
});
