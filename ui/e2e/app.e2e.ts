// Whole user flows in real Chromium against the real `kestrin serve` on a fixture home: start-up,
// a scan, the explore screen (list, panel, chart, drilling, going up, breadcrumbs), stopping a
// running cleaner, cleaning by an official cleaner and through the Trash, protected items, scan
// errors, stopping a scan, a rescan, the dark scheme, the chart through a resize, axe-core on
// every screen and the whole flow by keyboard alone. The tests run in order on one page; each
// leaves the explore screen of the home unless it says otherwise.
import { execFileSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { gzipSync } from "node:zlib";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { formatShare, formatSize, tierColors } from "../src/format";
import { tildePath } from "../src/paths";
import type { Reclaimable } from "../src/types";
import {
  CONTEXT,
  EventLog,
  KESTRIN,
  LONG_NAME,
  MiB,
  blob,
  du,
  holdScanFifo,
  launchChromium,
  layoutFaults,
  listed,
  looseRow,
  makeFixtureHome,
  seriousA11y,
  shot,
  startServer,
  userBin,
  type FixtureHome,
  type Server,
} from "./support";

const TRASH_DETAIL = "moved to Trash — restore anytime until you empty it";

/** A CSS colour as the browser computes it. */
function rgb(hex: string): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

interface RowView {
  name: string;
  rule: string | null;
  size: string;
  dot: string;
  drill: boolean;
  active: boolean;
}

let fixture: FixtureHome;
let server: Server;
let events: EventLog;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let keep = false;
/** Bytes freed by the cleans so far, as the freed badge should add them up. */
let freedSoFar = 0;
const pageErrors: string[] = [];
/** The commands the page has sent, in order. */
const invoked: string[] = [];

const rows = (): Promise<RowView[]> =>
  page.$$eval(".list .row:not(.muted)", (els) =>
    els.map((r) => ({
      name: r.querySelector(".row-name")!.firstChild!.textContent!,
      rule: r.querySelector(".row-rule")?.textContent ?? null,
      size: r.querySelector(".row-size")!.textContent!,
      dot: getComputedStyle(r.querySelector(".dot")!).backgroundColor,
      drill: r.querySelector(".row-drill") !== null,
      active: r.classList.contains("active"),
    })),
  );
const rowNames = async () => (await rows()).map((r) => r.name);
const crumbs = () => page.locator(".crumbs .crumb").allTextContents();
const row = (name: string) =>
  page.locator(".list .row", { has: page.locator(".row-name", { hasText: name }) });
const panelRows = () =>
  page.$$eval(".panel tr", (trs) =>
    trs.map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent)),
  );
const panelPath = () => page.locator(".panel-path").textContent();
const shows = async (selector: string) => (await page.locator(selector).count()) > 0;
/** Checks that the page's visible text uses none of the words of the other system it runs on. */
async function expectLinuxWords(): Promise<void> {
  const text = await page.locator("body").innerText();
  expect(text).not.toMatch(/\bMac\b|macOS|Finder|Full Disk Access|System Settings/);
}
/** The process id the held fake cleaner's child wrote, once it has. */
const sleeperPid = (): number | null => {
  const text = existsSync(fixture.yarnSleeper) ? readFileSync(fixture.yarnSleeper, "utf8") : "";
  return /^\d+\n$/.test(text) ? Number(text) : null;
};
/** Whether a process still runs (a zombie waiting for its parent does not). */
const running = (pid: number): boolean => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
};
/** Fails with axe-core's serious and critical findings on the screen shown now, if any. */
async function expectAccessible(screen: string): Promise<void> {
  expect(await seriousA11y(page), `axe-core on ${screen}`).toEqual([]);
}
/** The element with the keyboard's focus. */
const focused = () =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    return {
      tag: e?.tagName ?? null,
      role: e?.getAttribute("role") ?? null,
      text: e?.textContent ?? null,
      path: e?.getAttribute("data-path") ?? null,
      inList: e?.closest(".list") !== null && e?.closest(".list") !== undefined,
    };
  });
/** The name of the list item with the keyboard's focus, or null when the focus is elsewhere. */
const focusedItem = async () => {
  const f = await focused();
  return f.role === "option" && f.path !== null ? f.path.slice(f.path.lastIndexOf("/") + 1) : null;
};
const screensSeen = () =>
  page.evaluate(() => (window as unknown as { __screens: string[] }).__screens);

/** Types the path into the welcome screen's field and presses "Scan". */
async function scanFromWelcome(path: string): Promise<void> {
  await page.locator(".path-row input").fill(path);
  await page.getByRole("button", { name: "Scan", exact: true }).click();
}

/** Scans the home again, from the welcome screen, into its explore screen. */
async function rescanHome(): Promise<void> {
  await scanFromWelcome(fixture.home);
  await page.locator(".explore").waitFor();
  await expect.poll(crumbs).toEqual(["⌂ Home"]);
  expect(await shows(".error")).toBe(false);
}

/** Shows ~/a/b/... from the home view through the rows' "›" buttons. */
async function openFromHome(...names: string[]): Promise<void> {
  await page.locator(".crumb", { hasText: "⌂ Home" }).click();
  await expect.poll(crumbs).toEqual(["⌂ Home"]);
  for (let i = 0; i < names.length; i++) {
    await row(names[i]).locator(".row-drill").click();
    await expect.poll(crumbs).toEqual(["⌂ Home", ...names.slice(0, i + 1)]);
  }
}

/**
 * The expected rows of a folder: what the scan lists, and its other entries as one "N files" row
 * (after the others of its size), largest first, sized as du measures.
 */
function expectedRows(folder: string): Array<[string, string]> {
  const rows: Array<readonly [string, number]> = listed(folder).map(
    (name) => [name, du(join(folder, name))] as const,
  );
  const files = looseRow(folder);
  if (files) rows.push(files);
  return rows.sort((a, b) => b[1] - a[1]).map(([name, size]) => [name, formatSize(size)]);
}

/** The point of the chart at `turn` radians clockwise from twelve o'clock, `reach` × the radius out. */
async function chartPoint(turn: number, reach: number): Promise<{ x: number; y: number }> {
  const box = (await page.locator(".sunburst-wrap canvas").boundingBox())!;
  const r = Math.min(box.width, box.height) / 2 - 8;
  return {
    x: box.x + box.width / 2 + reach * r * Math.sin(turn),
    y: box.y + box.height / 2 - reach * r * Math.cos(turn),
  };
}

/** The colour of the canvas's backing store at a page point, as [r, g, b, a]. */
async function canvasPixel(p: { x: number; y: number }): Promise<number[]> {
  return page.locator(".sunburst-wrap canvas").evaluate((c: HTMLCanvasElement, at) => {
    const box = c.getBoundingClientRect();
    const ratio = c.width / box.width;
    const d = c
      .getContext("2d")!
      .getImageData((at.x - box.left) * ratio, (at.y - box.top) * ratio, 1, 1).data;
    return [...d];
  }, p);
}

beforeAll(async () => {
  fixture = makeFixtureHome();
  server = await startServer(fixture.home);
  events = new EventLog(server);
  browser = await launchChromium();
  context = await browser.newContext(CONTEXT);
  // Records every screen the page shows, however briefly.
  await context.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __screens: string[] }).__screens = seen;
    new MutationObserver(() => {
      const now = document.querySelector(".explore")
        ? "explore"
        : document.querySelector(".welcome-card.scanning")
          ? "scanning"
          : document.querySelector(".welcome-card")
            ? "welcome"
            : null;
      if (now && seen[seen.length - 1] !== now) seen.push(now);
    }).observe(document, { childList: true, subtree: true });
    // Counts what the pointer does, so a keyboard-only flow can prove it used none of it.
    const w = window as unknown as { __pointer: number };
    w.__pointer = 0;
    for (const type of [
      "pointerdown",
      "pointerup",
      "pointermove",
      "mousedown",
      "mousemove",
      "wheel",
    ])
      window.addEventListener(type, () => w.__pointer++, true);
  });
  page = await context.newPage();
  page.on("request", (r) => {
    const m = /\/api\/invoke\/([a-z_]+)$/.exec(r.url());
    if (m) invoked.push(m[1]);
  });
  page.on("pageerror", (e) => pageErrors.push(e.message));
  page.on("console", (m) => {
    if (m.type() === "error") pageErrors.push(m.text());
  });
});

beforeEach(({ onTestFailed }) => {
  onTestFailed(() => {
    keep = true;
  });
});

/** Waits for `step` at most `ms`; a step that takes longer is named and left behind. */
async function bounded(step: Promise<unknown> | undefined, what: string, ms = 15_000) {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<"late">((resolve) => (timer = setTimeout(() => resolve("late"), ms)));
  if ((await Promise.race([step, late])) === "late")
    console.error(`${what}: still going after ${ms} ms`);
  clearTimeout(timer);
}

afterAll(async () => {
  // Closing Chromium has hung once in a fresh Debian root after every test had passed; the
  // program under test must still be stopped and the run end.
  await bounded(browser?.close(), "closing the browser");
  await bounded(events?.close(), "closing the event stream");
  await server?.stop();
  if (keep)
    console.error(`kept the fixture home at ${fixture.home}\nkestrin stderr:\n${server?.stderr()}`);
  else fixture?.remove();
});

describe("kestrin serve in Chromium", () => {
  it("opens on the welcome screen with the home folder and the rule count", async () => {
    await page.goto(server.url);
    await page.locator(".read-note").waitFor();
    expect(await page.locator("h1").textContent()).toBe(
      "Find out what's actually eating your disk.",
    );
    // The rules in force: the Linux pack and the built-in rules it does not restate.
    await expect
      .poll(() => page.locator(".welcome-card .sub").textContent())
      .toMatch(/ [1-9]\d{2} rules loaded\. Nothing leaves this computer\./);
    await expect.poll(() => page.locator(".path-row input").inputValue()).toBe(fixture.home);
    expect(await page.locator(".read-note").textContent()).toBe(
      "Folders your account cannot open are skipped and counted.",
    );
    expect(await shows(".fda-ok, .fda-enable")).toBe(false);
    // The page shows the version the program itself reports.
    const version = execFileSync(KESTRIN, ["--version"], { encoding: "utf8" }).trim();
    expect(await page.locator(".app-version").textContent()).toBe(`Kestrin ${version}`);
    await expectLinuxWords();
    expect(await shows(".error")).toBe(false);
    expect(await page.title()).toBe("kestrin");
    // The path field has the focus and a name.
    expect(await focused()).toMatchObject({ tag: "INPUT" });
    // In a browser it completes folder names: a combobox, its list closed.
    const field = page.getByRole("combobox", { name: "Folder to scan" });
    expect(await field.count()).toBe(1);
    expect(await field.getAttribute("aria-expanded")).toBe("false");
    // Only the window has the desktop's folder chooser.
    expect(await page.getByRole("button", { name: "Choose…" }).count()).toBe(0);
    await shot(page, "welcome-light");
    await expectAccessible("the welcome screen");
    // Linux has no Full Disk Access: the page never asks about it, not when the window gains
    // the focus either.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.waitForTimeout(200);
    expect(invoked).toContain("platform");
    expect(invoked).not.toContain("fda_status");
  });

  it("shows onboarding on macOS, with nothing serious for axe-core in either scheme", async () => {
    // The Linux back end never asks for the permission; its answers are played as macOS would.
    const mac = await browser.newContext({
      viewport: { width: 1100, height: 760 },
      locale: "en-US",
    });
    try {
      const answers: Record<string, unknown> = { platform: "macos", fda_status: false };
      const asked: string[] = [];
      for (const [command, ok] of Object.entries(answers))
        await mac.route(`**/api/invoke/${command}`, (r) => {
          asked.push(command);
          return r.fulfill({ contentType: "application/json", body: JSON.stringify({ ok }) });
        });
      const onboard = await mac.newPage();
      await onboard.goto(server.url);
      await onboard.getByRole("heading", { name: "One-time setup" }).waitFor();
      // On macOS the permission is asked again each time the window gains the focus.
      await onboard.evaluate(() => window.dispatchEvent(new Event("focus")));
      await expect.poll(() => asked.filter((c) => c === "fda_status").length).toBe(2);
      await expect
        .poll(() => onboard.evaluate(() => document.activeElement?.textContent))
        .toBe("Grant Full Disk Access");
      for (const colorScheme of ["light", "dark"] as const) {
        await onboard.emulateMedia({ colorScheme });
        expect(await seriousA11y(onboard), `onboarding, ${colorScheme}`).toEqual([]);
        await shot(onboard, `onboard-${colorScheme}`);
      }
    } finally {
      await mac.close();
    }
  });

  it("scans the home folder through the scanning screen into the explore screen", async () => {
    const from = events.events.length;
    await page.getByRole("button", { name: "Scan", exact: true }).click();
    await page.locator(".explore").waitFor();
    expect((await events.next("scan-done", from)).data).toBe(fixture.home);
    // A scan this small may end before start_scan answers; the scanning screen then never shows.
    expect([
      ["welcome", "scanning", "explore"],
      ["welcome", "explore"],
    ]).toContainEqual(await screensSeen());
    expect(await page.locator(".scan-time").textContent()).toMatch(
      /^Scanned in (under a second|\d+\.\d s)$/,
    );
    expect(await crumbs()).toEqual(["⌂ Home"]);
    expect(await shows(".freed-badge")).toBe(false);
    expect(await shows(".locked-banner")).toBe(false);
    expect(await page.locator(".panel.empty").textContent()).toBe(
      "Select anything to see what it is, whether it comes back, and how to clean it properly.",
    );
    // What the map draws: System, for .config, included; no caution place lies in the home.
    expect(await page.locator(".legend").textContent()).toBe(
      " safe to clean your files system unknown rest of a folder",
    );
    await page.waitForTimeout(300);
    await shot(page, "explore-light");
    // The focus waits on the list's first item; the chart has a name; the current crumb is marked.
    expect(await focusedItem()).toBe(expectedRows(fixture.home)[0][0]);
    expect(await page.getByRole("img", { name: /^Disk map of home, / }).count()).toBe(1);
    expect(await page.locator('.crumb[aria-current="location"]').textContent()).toBe("⌂ Home");
  });

  it("shows the volume's free space as df does, and the home's share of it", async () => {
    /** df's figures now (1024-byte blocks: size, used, free), in bytes. */
    const df = () => {
      const line = execFileSync("df", ["-k", fixture.home], { encoding: "utf8" }).split("\n")[1];
      const [, size, , avail] = line.trim().split(/\s+/).map(Number);
      return { total: size * 1024, free: avail * 1024 };
    };
    const shown = (await page.locator(".disk-space").textContent()) ?? "";
    const { total, free } = df();
    const parts = /^(.+) free of (.+) · Home takes (.+)$/.exec(shown);
    expect(parts, shown).not.toBeNull();
    expect(parts?.[2]).toBe(formatSize(total));
    expect(parts?.[3]).toBe(formatShare(du(fixture.home), total));
    // The disk is shared with other tests that write images of hundreds of megabytes: the free
    // space the page read when it opened may have moved since, by less than a few of them.
    const candidates = Array.from({ length: 41 }, (_, i) => free + (i - 20) * 100e6).map((bytes) =>
      formatSize(Math.max(0, bytes)),
    );
    expect(candidates).toContain(parts?.[1]);
    await shot(page, "explore-free-space-light");
  });

  it("lists the home's items largest first with their sizes, tiers and rules", async () => {
    const shown = await rows();
    expect(shown.map((r) => [r.name, r.size])).toEqual(expectedRows(fixture.home));
    const byName = Object.fromEntries(shown.map((r) => [r.name, r]));
    const cases: Array<[string, string, string | null, boolean]> = [
      [".npm", tierColors.safe, "npm package cache", true],
      [".cache", tierColors.safe, "Cache folder", true],
      [".config", tierColors.system, "App settings", true],
      // Its rule's name is its own: it shows once.
      ["Documents", tierColors["your-files"], null, true],
      ["disk-image.iso", tierColors.unknown, null, false],
    ];
    for (const [name, colour, rule, drill] of cases) {
      expect(byName[name], name).toMatchObject({ dot: rgb(colour), rule, drill, active: false });
    }
    // A screen reader hears each item's name, size, when it was last touched, tier and rule.
    const npmSize = formatSize(du(join(fixture.home, ".npm")));
    const npmShare = formatShare(du(join(fixture.home, ".npm")), du(fixture.home));
    const npmName = `.npm, npm package cache, ${npmSize}, ${npmShare}, today, Safe to clean, folder`;
    expect(await page.getByRole("option", { name: npmName, exact: true }).count()).toBe(1);
    // Each tier has its own shape beside its colour.
    const shapes = await page.$$eval(".legend .mark", (els) =>
      els.map((e) => {
        const st = getComputedStyle(e);
        return `${st.clipPath}|${st.borderRadius}|${st.maskImage || st.webkitMaskImage}`;
      }),
    );
    expect(new Set(shapes).size).toBe(4);
    expect(await shows(".row.muted")).toBe(false);
  });

  it("explains a selected row and offers its official cleaner", async () => {
    await row(".npm").click();
    await expect.poll(panelPath).toBe("~/.npm");
    expect((await rows()).filter((r) => r.active).map((r) => r.name)).toEqual([".npm"]);
    const badge = page.locator(".panel .badge");
    expect(await badge.textContent()).toBe("Safe to clean");
    // The tier's hue, dark enough to read; the border and the mark in the tier's own colour.
    expect(await badge.evaluate((b) => getComputedStyle(b).color)).toBe(rgb("#517a32"));
    expect(await badge.evaluate((b) => getComputedStyle(b).borderColor)).toBe(rgb(tierColors.safe));
    expect(await badge.locator(".mark").getAttribute("data-tier")).toBe("safe");
    expect(await page.locator(".panel-what").textContent()).toBe(
      "Copies of every package you've ever installed with npm, kept so reinstalls skip the download.",
    );
    const size = formatSize(du(join(fixture.home, ".npm")));
    expect(await panelRows()).toEqual([
      ["Size", size],
      ["Comes back?", "Yes — on your next npm install (re-downloads what you use)"],
      ["Owned by", "npm — still installed"],
      ["Last touched", "today"],
      ["Official cleaner", "npm cache clean --force"],
    ]);
    expect(await page.locator(".panel td.mono").textContent()).toBe("npm cache clean --force");

    await expectAccessible("the explore screen with a selection");
    await page.getByRole("button", { name: `✦ Clean safely · free ${size}` }).click();
    expect(await page.locator(".confirm > span").textContent()).toBe(
      "Runs npm cache clean --force if it cleans this very folder, else moves to Trash (undoable).",
    );
    // The strip takes the focus on "Confirm"; "Cancel" gives it back to the clean button.
    await expect.poll(async () => (await focused()).text).toBe("Confirm");
    await expectAccessible("the confirmation strip");
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await shows(".confirm")).toBe(false);
    expect(await page.getByRole("button", { name: /Clean safely/ }).count()).toBe(1);
    await expect.poll(async () => (await focused()).text).toBe(`✦ Clean safely · free ${size}`);
    // Escape closes it too.
    await page.getByRole("button", { name: /Clean safely/ }).click();
    await page.keyboard.press("Escape");
    expect(await shows(".confirm")).toBe(false);
    await shot(page, "explore-selected-light");
  });

  it("shows a folder's files as one segment and row that nothing cleans", async () => {
    await openFromHome("Documents");
    const documents = join(fixture.home, "Documents");
    // report.pdf and notes.txt, neither large enough for a place of its own.
    expect(looseRow(documents)?.[0]).toBe("2 files");
    await expect.poll(rowNames).toEqual(["2 files"]);
    expect(await row("2 files").locator(".row-drill").count()).toBe(0);
    expect(await row("2 files").locator(".dot.loose").count()).toBe(1);
    // The whole inner ring is that one segment: a point anywhere on it names the files.
    const tooltip = page.locator(".sunburst-tooltip");
    for (const turn of [0.2, 3, 6]) {
      const p = await chartPoint(turn, 0.57);
      await page.mouse.move(p.x, p.y);
      await expect.poll(() => tooltip.textContent()).toMatch(/^2 files · \d+ MB · (>99|100)%$/);
    }
    await page.mouse.click((await chartPoint(1, 0.57)).x, (await chartPoint(1, 0.57)).y);
    await expect.poll(panelPath).toBe("~/Documents · 2 files");
    expect(await page.locator(".panel-what").textContent()).toMatch(
      /^Files directly in Documents,/,
    );
    expect(await page.locator(".panel-actions button").count()).toBe(0);
    expect(await shows(".panel .badge")).toBe(false);
    // A second click on it does not open anything; Delete offers nothing.
    await page.mouse.click((await chartPoint(1, 0.57)).x, (await chartPoint(1, 0.57)).y);
    await page.keyboard.press("Delete");
    expect(await crumbs()).toEqual(["⌂ Home", "Documents"]);
    expect(await shows(".confirm")).toBe(false);
    await page.mouse.move(1, 1);
    await page.locator(".crumb", { hasText: "⌂ Home" }).click();
    await expect.poll(crumbs).toEqual(["⌂ Home"]);
  });

  it("selects from the chart and names the segment under the pointer", async () => {
    // The largest item takes the first segment of the inner ring, from twelve o'clock on.
    const largest = expectedRows(fixture.home)[0];
    const p = await chartPoint(0.3, 0.57);
    await page.mouse.move(p.x, p.y);
    const tooltip = page.locator(".sunburst-tooltip");
    await expect.poll(() => tooltip.isVisible()).toBe(true);
    const share = formatShare(du(join(fixture.home, largest[0])), du(fixture.home));
    expect(await tooltip.textContent()).toBe(`${largest[0]} · ${largest[1]} · ${share}`);
    await page.mouse.click(p.x, p.y);
    await expect.poll(panelPath).toBe(`~/${largest[0]}`);
    expect(await page.locator(".panel .badge").textContent()).toBe("Unknown");
    await page.mouse.move(1, 1);
    await expect.poll(() => tooltip.isVisible()).toBe(false);
  });

  it("links the list and the disk map under the pointer and gives each item's share", async () => {
    const home = du(fixture.home);
    const expected = expectedRows(fixture.home);
    // Each row's part of the home.
    expect(await page.locator(".list .row:not(.muted) .row-share").allTextContents()).toEqual(
      listed(fixture.home)
        .map((name) => du(join(fixture.home, name)))
        .sort((a, b) => b - a)
        .map((size) => formatShare(size, home)),
    );
    const [first, second] = expected.map(([name]) => [name, du(join(fixture.home, name))] as const);
    // The middle of the second item's segment on the inner ring.
    const turn = ((first[1] + second[1] / 2) / home) * 2 * Math.PI;
    // Nearer the ring's inner edge than any label can reach (labels keep to its middle part).
    const middle = await chartPoint(turn, 0.44);
    const alpha = async () => (await canvasPixel(middle))[3];
    const tooltip = page.locator(".sunburst-tooltip");

    // Pointing at a row raises its segment and names it there.
    expect(await alpha()).toBe(Math.round(0.85 * 255));
    await row(second[0]).hover();
    await expect.poll(alpha).toBe(255);
    await expect.poll(() => tooltip.isVisible()).toBe(true);
    expect(await tooltip.textContent()).toBe(
      `${second[0]} · ${formatSize(second[1])} · ${formatShare(second[1], home)}`,
    );
    await shot(page, "linked-hover-row-light");

    // Pointing at a segment marks its row.
    await page.mouse.move(middle.x, middle.y);
    await expect
      .poll(() => page.locator(".list .row.linked .row-name").allTextContents())
      .toEqual([second[0]]);
    await shot(page, "linked-hover-chart-light");
    await page.mouse.move(1, 1);
    await expect.poll(() => page.locator(".list .row.linked").count()).toBe(0);
    await expect.poll(alpha).toBe(Math.round(0.85 * 255));
  });

  it("keeps the tooltip inside the map and off its centre wherever the pointer is", async () => {
    const tooltip = page.locator(".sunburst-tooltip");
    const list = (await page.locator(".right").boundingBox())!;
    const chart = (await page.locator(".sunburst-wrap canvas").boundingBox())!;
    const [cx, cy] = [chart.x + chart.width / 2, chart.y + chart.height / 2];
    const disc = 0.38 * (Math.min(chart.width, chart.height) / 2 - 8);
    const placed: string[] = [];
    for (let i = 0; i < 24; i++)
      for (const reach of [0.5, 0.9]) {
        const p = await chartPoint((i / 24) * 2 * Math.PI, reach);
        await page.mouse.move(p.x, p.y);
        if (!(await tooltip.isVisible())) continue;
        const t = (await tooltip.boundingBox())!;
        const at = `${i}/24 turn at ${reach}: ${JSON.stringify(t)}`;
        placed.push(at);
        expect(t.x, at).toBeGreaterThanOrEqual(chart.x);
        expect(t.y, at).toBeGreaterThanOrEqual(chart.y);
        expect(t.x + t.width, at).toBeLessThanOrEqual(Math.min(chart.x + chart.width, list.x));
        expect(t.y + t.height, at).toBeLessThanOrEqual(chart.y + chart.height);
        const nx = Math.min(Math.max(cx, t.x), t.x + t.width);
        const ny = Math.min(Math.max(cy, t.y), t.y + t.height);
        expect(Math.hypot(nx - cx, ny - cy), at).toBeGreaterThanOrEqual(disc);
      }
    expect(placed.length).toBeGreaterThan(24);
    await page.mouse.move(0, 0);
  });

  it("shows a name cut short in its row whole on hover and in the panel", async () => {
    await openFromHome("Projects");
    const name = row(LONG_NAME).locator(".row-name");
    expect(await name.evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
    expect(await name.getAttribute("title")).toBe(LONG_NAME);
    await row(LONG_NAME).click();
    await expect.poll(panelPath).toBe(`~/Projects/${LONG_NAME}`);
    // The panel wraps the path rather than cutting or overflowing it.
    const path = page.locator(".panel-path");
    expect(await path.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
    expect(
      await path.evaluate(
        (e) =>
          e.getBoundingClientRect().right <= e.closest(".panel")!.getBoundingClientRect().right,
      ),
    ).toBe(true);
    await shot(page, "long-name-light");
    await openFromHome();
  });

  it("shows protected items without a clean button", async () => {
    for (const [name, badge] of [
      ["Documents", "Your files"],
      [".config", "System"],
    ]) {
      await row(name).click();
      await expect.poll(panelPath).toBe(`~/${name}`);
      expect(await page.locator(".panel .badge").textContent()).toBe(badge);
      expect(await page.locator(".protected-note").textContent()).toBe(
        "Protected. Kestrin never one-click cleans this.",
      );
      // A protected folder can still be measured again.
      expect(await page.locator(".panel-actions button").allTextContents()).toEqual([
        "Refresh",
        "Show in Files",
      ]);
    }
    await expectLinuxWords();
  });

  it("drills in by double click and by the › button, goes up by the chart centre and by breadcrumbs", async () => {
    const projects = join(fixture.home, "Projects");
    await row("Projects").dblclick();
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects"]);
    expect(await page.locator(".crumb-sep").allTextContents()).toEqual(["›"]);
    expect((await rows()).map((r) => [r.name, r.size])).toEqual(expectedRows(projects));
    // The two clicks of the double click selected the folder first.
    await expect.poll(panelPath).toBe("~/Projects");

    await row("rusty").locator(".row-drill").click();
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects", "rusty"]);
    expect(await panelPath()).toBe("~/Projects"); // "›" does not select
    const target = (await rows()).find((r) => r.name === "target");
    expect(target).toMatchObject({ rule: "Rust build directory", dot: rgb(tierColors.caution) });

    await page.locator(".crumb", { hasText: "Projects" }).click();
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects"]);
    await row("web").locator(".row-drill").click();
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects", "web"]);
    expect((await rows()).find((r) => r.name === "node_modules")).toMatchObject({
      rule: "Node.js project dependencies",
      dot: rgb(tierColors.caution),
      size: formatSize(du(join(projects, "web/node_modules"))),
    });

    // The chart's centre goes up one level at a time and never above the scanned folder.
    const centre = page.locator(".sunburst-wrap canvas");
    await centre.click();
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects"]);
    await centre.click();
    await expect.poll(crumbs).toEqual(["⌂ Home"]);
    const before = await rowNames();
    await centre.click();
    await page.waitForTimeout(500);
    expect(await crumbs()).toEqual(["⌂ Home"]);
    expect(await rowNames()).toEqual(before);

    // A file has nothing to drill into: its double click only selects it.
    await row("disk-image.iso").dblclick();
    await expect.poll(panelPath).toBe("~/disk-image.iso");
    await page.waitForTimeout(300);
    expect(await crumbs()).toEqual(["⌂ Home"]);
  });

  it("moves an item no rule knows to the Trash only after a question that names it", async () => {
    const web = join(fixture.home, "Projects/web");
    const disk = () => execFileSync("find", [web, "-printf", "%p %s %i\\n"], { encoding: "utf8" });
    const before = disk();
    await openFromHome("Projects");
    await row("web").click();
    await expect.poll(panelPath).toBe("~/Projects/web");
    expect(await page.locator(".panel .badge").textContent()).toBe("Unknown");
    // A plain button: no rule vouches for what is inside.
    const move = page.getByRole("button", { name: "Move to Trash…" });
    await move.waitFor();
    expect(await move.getAttribute("class")).toBe("clean-action");
    expect(await shows(".panel-actions button.primary")).toBe(false);
    await shot(page, "unknown-item-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "unknown-item-dark");
    await page.emulateMedia({ colorScheme: "light" });

    // Delete on its row asks, naming it and its size, with Cancel in the focus.
    const from = events.events.length;
    await row("web").focus();
    await page.keyboard.press("Delete");
    await page.locator(".panel .confirm").waitFor();
    expect(await page.locator(".confirm > span").textContent()).toBe(
      `Move “web” (${formatSize(du(web))}) to the Trash? No rule says what this folder is, so ` +
        "check that nothing you need is in it. You can put it back from the Trash. It also takes " +
        "Node.js project dependencies, marked caution.",
    );
    await expect.poll(async () => (await focused()).text).toBe("Cancel");
    await expectAccessible("the question before a move to the Trash");
    await shot(page, "unknown-question-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "unknown-question-dark");
    await page.emulateMedia({ colorScheme: "light" });
    // Held: each repeat is a Delete of its own, and none of them answers the question.
    await page.keyboard.down("Delete");
    await page.keyboard.down("Delete");
    await page.keyboard.down("Delete");
    await page.keyboard.up("Delete");
    await page.waitForTimeout(300);
    expect(await shows(".panel .confirm")).toBe(true);
    expect(events.events.slice(from).map((e) => e.name)).toEqual([]);
    // Enter answers with the focused Cancel.
    await page.keyboard.press("Enter");
    await expect.poll(() => shows(".panel .confirm")).toBe(false);
    await page.waitForTimeout(300);
    expect(events.events.slice(from).map((e) => e.name)).toEqual([]);
    expect(disk()).toBe(before);
    await page.locator(".crumb", { hasText: "⌂ Home" }).click();
    await expect.poll(crumbs).toEqual(["⌂ Home"]);
  });

  it("stops a running cleaner with its child processes and keeps what it had not removed", async () => {
    const yarnCache = join(fixture.home, ".cache/yarn");
    const before = du(yarnCache);
    writeFileSync(fixture.yarnHold, "");
    try {
      await openFromHome(".cache");
      // The named cache takes its own rule over the one for any folder of ~/.cache.
      const byName = Object.fromEntries((await rows()).map((r) => [r.name, r]));
      expect(byName.yarn).toMatchObject({
        rule: "Yarn cache",
        dot: rgb(tierColors.safe),
      });
      expect(byName.SomeApp).toMatchObject({ rule: "App cache", dot: rgb(tierColors.safe) });
      await row("yarn").click();
      await expect.poll(panelPath).toBe("~/.cache/yarn");
      await page.getByRole("button", { name: /Clean safely/ }).click();
      const from = events.events.length;
      await page.getByRole("button", { name: "Confirm" }).click();

      // The held cleaner runs until stopped; meanwhile the strip offers Stop in place of Cancel.
      await expect.poll(sleeperPid).not.toBeNull();
      const sleeper = sleeperPid()!;
      const buttons = page.locator(".confirm button");
      expect(await buttons.allTextContents()).toEqual(["Cleaning…", "Stop"]);
      expect(await buttons.first().isDisabled()).toBe(true);
      expect(events.events.slice(from).map((e) => e.name)).not.toContain("clean-done");
      await shot(page, "explore-cleaning-light");
      await page.getByRole("button", { name: "Stop" }).click();

      const ended = await events.next(["clean-done", "clean-error"], from);
      expect(ended.name).toBe("clean-error");
      expect(String(ended.data)).toMatch(/stop/i);
      await expect.poll(() => page.locator(".toast").textContent()).toBe(ended.data);
      expect(await shows(".confirm")).toBe(false);
      expect(await panelPath()).toBe("~/.cache/yarn");
      expect(await shows(".freed-badge")).toBe(false);
      await expect.poll(() => running(sleeper)).toBe(false);
      expect(du(yarnCache)).toBe(before);
      expect((await rows()).find((r) => r.name === "yarn")?.size).toBe(formatSize(before));
    } finally {
      rmSync(fixture.yarnHold, { force: true });
    }
  });

  it("cleans with the item's official cleaner and corrects the view", async () => {
    const yarnCache = join(fixture.home, ".cache/yarn");
    const before = du(yarnCache);
    await openFromHome(".cache");
    await row("yarn").click();
    await expect.poll(panelPath).toBe("~/.cache/yarn");
    expect(await panelRows()).toContainEqual(["Owned by", "yarn — still installed"]);
    await page.getByRole("button", { name: /Clean safely/ }).click();
    expect(await page.locator(".confirm > span").textContent()).toBe(
      "Runs yarn cache clean if it cleans this very folder, else moves to Trash (undoable).",
    );
    const from = events.events.length;
    await page.getByRole("button", { name: "Confirm" }).click();

    // clean_path answers before the cleaner runs; the outcome comes as an event.
    const ended = await events.next(["clean-done", "clean-error"], from);
    expect(ended).toMatchObject({
      name: "clean-done",
      data: { method: "official-cleaner", detail: "yarn cache clean" },
    });
    const after = du(yarnCache);
    freedSoFar += before - after;
    const freed = formatSize(before - after);
    await expect
      .poll(() => page.locator(".toast").textContent())
      .toBe(`Freed ${freed} · ran yarn cache clean`);
    expect(await page.locator(".freed-badge").textContent()).toBe(`✦ ${freed} freed`);
    expect(await shows(".panel.empty")).toBe(true);
    await expect
      .poll(async () => (await rows()).find((r) => r.name === "yarn")?.size)
      .toBe(formatSize(after));

    // The program ran the cleaner with the rule's arguments and its own search path: the system's
    // folders, the home's tool folders, then the folders of the PATH the server started with.
    const record = readFileSync(fixture.yarnRecord, "utf8").split("\n");
    const h = fixture.home;
    expect(record.slice(0, 2)).toEqual(["cache", "clean"]);
    expect(record[2]).toMatch(/^PATH=\/usr\/local\/bin:\/usr\/bin:\/bin:/);
    expect(record[2]).toContain(`:${h}/.local/bin:`);
    expect(record[2]!.endsWith(`:${userBin(h)}`)).toBe(true);
  });

  it("cleans through the Trash and corrects the view up to the home", async () => {
    const someApp = join(fixture.home, ".cache/SomeApp");
    const size = du(someApp);
    // The toast of the last clean stays a while, in the status line: it covers no control.
    const toast = (await page.locator(".toast").boundingBox())!;
    const controls = await page
      .locator(".explore button, .explore [role='option'], .explore canvas")
      .evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON() as DOMRect));
    for (const c of controls) {
      const apart =
        c.right <= toast.x ||
        c.left >= toast.x + toast.width ||
        c.bottom <= toast.y ||
        c.top >= toast.y + toast.height;
      const inside = c.left >= toast.x && c.right <= toast.x + toast.width && c.top >= toast.y;
      expect(apart || inside, JSON.stringify(c)).toBe(true);
    }
    await row("SomeApp").click();
    await expect.poll(panelPath).toBe("~/.cache/SomeApp");
    await page.getByRole("button", { name: `✦ Clean safely · free ${formatSize(size)}` }).click();
    expect(await page.locator(".confirm > span").textContent()).toBe("Moves to Trash (undoable).");
    const from = events.events.length;
    // Counted before the click: the clean and the page's questions after it may all be over by
    // the time the click returns.
    const asked = invoked.length;
    await page.getByRole("button", { name: "Confirm" }).click();

    expect((await events.next(["clean-done", "clean-error"], from)).name).toBe("clean-done");
    // Not freed yet: what went to the Trash takes its space until the Trash is emptied.
    await expect
      .poll(() => page.locator(".toast-text").textContent())
      .toBe(`${formatSize(size)} · ${TRASH_DETAIL}`);
    await expect.poll(rowNames).toEqual(["yarn"]);
    // The volume's figures are asked for again after the clean.
    await expect.poll(() => invoked.slice(asked)).toContain("disk_stats");
    expect(await page.locator(".freed-badge").textContent()).toBe(
      `✦ ${formatSize(freedSoFar)} freed`,
    );
    expect(await page.locator(".trashed-badge").textContent()).toBe(
      `${formatSize(size)} waiting in the Trash`,
    );
    await shot(page, "explore-cleaned-light");

    // Really in the Trash, with the record that lets it be put back.
    expect(existsSync(someApp)).toBe(false);
    expect(readdirSync(join(fixture.trash, "files"))).toEqual(["SomeApp"]);
    expect(readFileSync(join(fixture.trash, "files/SomeApp/settings.json"), "utf8")).toBe("{}\n");
    const info = readFileSync(join(fixture.trash, "info/SomeApp.trashinfo"), "utf8");
    expect(info).toMatch(/^\[Trash Info\]\n/);
    expect(info).toContain(`\nPath=${someApp}\n`);
    expect(info).toMatch(/\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n/);

    // The corrected sizes reach the home's view.
    await openFromHome();
    expect((await rows()).find((r) => r.name === ".cache")?.size).toBe(
      formatSize(du(join(fixture.home, ".cache"))),
    );
  });

  it.each([
    [
      "a file that holds no scan",
      "disk-image.iso",
      "This file is not a scan export: it does not start with ncdu's JSON format (at byte 0)",
    ],
    [
      "a missing folder",
      "no-such-folder",
      "That folder does not exist (No such file or directory, os error 2)",
    ],
  ])("shows the scan error of %s on the welcome screen", async (_, name, message) => {
    const target = join(fixture.home, name);
    await page.getByRole("button", { name: "New scan" }).click();
    await page.locator(".path-row input").waitFor();
    expect(await page.locator(".path-row input").inputValue()).toBe(fixture.home);
    await scanFromWelcome(target);
    await expect
      .poll(() =>
        page
          .locator(".error")
          .textContent()
          .catch(() => null),
      )
      .toBe(message);
    expect(await shows(".welcome-card.scanning")).toBe(false);
    // The error was of the path typed: it goes as soon as the path changes.
    await page.locator(".path-row input").press("End");
    await page.locator(".path-row input").press("Backspace");
    await expect.poll(() => shows(".error")).toBe(false);
    await rescanHome();
  });

  it("stops a scan at once and shows no error when the back end confirms", async () => {
    await page.getByRole("button", { name: "New scan" }).click();
    const stopped = await scanTheWholeDiskAndStop("scanning-light");
    expect(stopped.data).toBe("cancelled");
    await page.waitForTimeout(300);
    expect(await shows(".error")).toBe(false);
    expect(await shows(".welcome-card.scanning")).toBe(false);

    // The back end is free again.
    await rescanHome();
  });

  it("keeps a scan of a folder inside home within that folder", async () => {
    const projects = join(fixture.home, "Projects");
    await page.getByRole("button", { name: "New scan" }).click();
    const from = events.events.length;
    await scanFromWelcome(projects);
    expect((await events.next("scan-done", from)).data).toBe(projects);
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects"]);
    expect((await rows()).map((r) => [r.name, r.size])).toEqual(expectedRows(projects));

    // Home lies above the scanned folder: its crumb is plain text, and the chart's centre leaves
    // the view as it is.
    expect(await page.locator(".crumb.above-root").allTextContents()).toEqual(["⌂ Home"]);
    expect(await page.locator(".crumbs button").count()).toBe(0);
    await page.locator(".sunburst-wrap canvas").click();
    await page.waitForTimeout(500);
    expect(await crumbs()).toEqual(["⌂ Home", "Projects"]);
    expect(await rowNames()).toEqual(expectedRows(projects).map(([name]) => name));

    await page.getByRole("button", { name: "New scan" }).click();
    await rescanHome();
  });

  it("recolours the surfaces in the dark scheme and keeps the tier colours", async () => {
    const surfaces = () =>
      page.evaluate(() => {
        const bg = (s: string) => getComputedStyle(document.querySelector(s)!).backgroundColor;
        const fg = (s: string) => getComputedStyle(document.querySelector(s)!).color;
        return {
          page: bg("body"),
          text: fg("body"),
          header: bg(".explore > header"),
          panel: bg(".panel"),
          muted: fg(".legend"),
        };
      });
    const tiers = () =>
      // The tiers' marks; the neutral fill of a folder's rest follows the scheme, as the list's does.
      page.$$eval(".legend .swatch.mark, .list .dot", (els) =>
        els.map((e) => getComputedStyle(e).backgroundColor),
      );
    const light = await surfaces();
    const lightTiers = await tiers();
    // The largest segment, and the chart's centre disc.
    const segment = await chartPoint(0.3, 0.44);
    const disc = await chartPoint(Math.PI / 2, 0.3);
    const lightSegment = await canvasPixel(segment);
    expect(await canvasPixel(disc)).toEqual([255, 255, 255, 255]);

    await page.emulateMedia({ colorScheme: "dark" });
    expect(await surfaces()).toEqual({
      page: rgb("#1f1e1c"),
      text: rgb("#f0efeb"),
      header: rgb("#30302e"),
      panel: rgb("#30302e"),
      muted: rgb("#a3a29b"),
    });
    expect(light).toEqual({
      page: rgb("#faf9f5"),
      text: rgb("#1c1c1a"),
      header: rgb("#ffffff"),
      panel: rgb("#ffffff"),
      muted: rgb("#6b6a65"),
    });
    expect(await tiers()).toEqual(lightTiers);
    // The chart redraws with the dark surface at once, untouched; the segments keep their colours.
    await expect.poll(() => canvasPixel(disc)).toEqual([0x30, 0x30, 0x2e, 255]);
    expect(await canvasPixel(segment)).toEqual(lightSegment);
    const [r, g, b, a] = lightSegment;
    const unknown = parseInt(tierColors.unknown.slice(1), 16);
    // Within the rounding of a colour drawn at less than full opacity.
    for (const [i, v] of [r, g, b].entries())
      expect(Math.abs(v - ((unknown >> (16 - 8 * i)) & 255))).toBeLessThanOrEqual(1);
    expect(a).toBe(Math.round(0.85 * 255));
    await shot(page, "explore-dark");
    await row(".npm").click();
    await expect.poll(panelPath).toBe("~/.npm");
    await shot(page, "explore-selected-dark");
    await expectAccessible("the explore screen with a selection, dark");
    await page.getByRole("button", { name: /Clean safely/ }).click();
    await expect.poll(async () => (await focused()).text).toBe("Confirm");
    await expectAccessible("the confirmation strip, dark");
    await shot(page, "explore-confirm-dark");
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "New scan" }).click();
    await page.locator(".read-note").waitFor();
    await shot(page, "welcome-dark");
    await expectAccessible("the welcome screen, dark");
    await scanTheWholeDiskAndStop("scanning-dark");
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("shows a rescan on the explore screen with Stop, and the new tree once it ends", async () => {
    const hold = holdScanFifo(fixture.home);
    // The stored tree holds the home: the first poll shows it while the scan is held.
    execFileSync("mkfifo", [hold]);
    let from = events.events.length;
    await scanFromWelcome(fixture.home);
    await page.locator(".explore .rescan").waitFor();
    expect(await page.locator(".rescan [role=status]").textContent()).toBe("Scanning…");
    expect(await page.locator(".rescan-count").textContent()).toMatch(/^\d[\d,]* items$/);
    expect(await shows(".scan-time")).toBe(false);
    await shot(page, "explore-rescanning-light");
    await writeFile(hold, "go");
    expect((await events.next(["scan-done", "scan-error"], from)).name).toBe("scan-done");
    await expect.poll(() => shows(".rescan")).toBe(false);
    expect(await shows(".scan-time")).toBe(true);

    // Stop on the explore screen ends the scan and keeps the tree shown.
    await page.getByRole("button", { name: "New scan" }).click();
    execFileSync("mkfifo", [hold]);
    from = events.events.length;
    await scanFromWelcome(fixture.home);
    await page.locator(".explore .rescan").waitFor();
    const before = await rowNames();
    // The rescan is in the status line: the header keeps its room, even at 880 px.
    const viewport = page.viewportSize()!;
    await page.setViewportSize({ width: 880, height: 600 });
    expect(
      await layoutFaults(page, ".explore > header .brand, .crumbs, .header-right > *"),
    ).toEqual([]);
    expect(await layoutFaults(page, ".status-line .session > *")).toEqual([]);
    await page.setViewportSize(viewport);
    await page.locator(".status-line").getByRole("button", { name: "Stop", exact: true }).click();
    await writeFile(hold, "go");
    expect(await events.next(["scan-done", "scan-error"], from)).toMatchObject({
      name: "scan-error",
      data: "cancelled",
    });
    await page.waitForTimeout(300);
    expect(await shows(".explore")).toBe(true);
    expect(await shows(".rescan")).toBe(false);
    expect(await rowNames()).toEqual(before);
  });

  it("keeps the chart round and sharp through a resize and a scheme switch", async () => {
    const canvas = page.locator(".sunburst-wrap canvas");
    /** Backing-store pixels per CSS pixel, across and down; equal and the ratio when not stretched. */
    const scale = () =>
      canvas.evaluate((c: HTMLCanvasElement) => [
        Math.round((c.width / c.clientWidth) * 100) / 100,
        Math.round((c.height / c.clientHeight) * 100) / 100,
        devicePixelRatio,
      ]);
    const disc = () => chartPoint(Math.PI / 2, 0.3);
    await shot(page, "chart-before-resize-light");
    const box = (await canvas.boundingBox())!;
    await page.setViewportSize({ width: 820, height: 560 });
    await expect.poll(async () => (await canvas.boundingBox())!.height).toBeLessThan(box.height);
    await expect.poll(scale).toEqual([1, 1, 1]);
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(async () => canvasPixel(await disc())).toEqual([0x30, 0x30, 0x2e, 255]);
    await shot(page, "chart-after-resize-dark");
    await page.setViewportSize({ width: 1100, height: 760 });
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(scale).toEqual([1, 1, 1]);
    await expect.poll(async () => canvasPixel(await disc())).toEqual([255, 255, 255, 255]);
    await shot(page, "chart-after-resize-light");
  });

  it("refreshes a folder that changed behind its back, from the panel and with R", async () => {
    const documents = join(fixture.home, "Documents");
    const sizeRow = () => rows().then((r) => r.find((x) => x.name === "Documents")?.size);
    await openFromHome();
    const before = await sizeRow();
    expect(before).toBe(formatSize(du(documents)));
    blob(join(documents, "added-later.bin"), 12 * MiB);
    await row("Documents").click();
    await expect.poll(panelPath).toBe("~/Documents");
    // The tree still holds what the scan saw.
    expect(await sizeRow()).toBe(before);
    await expectAccessible("the panel of a folder with Refresh");
    await page.getByRole("button", { name: "Refresh", exact: true }).click();
    const now = formatSize(du(documents));
    await expect
      .poll(() => page.locator(".toast").textContent())
      .toBe(`Refreshed ~/Documents · now ${now}`);
    await expect.poll(sizeRow).toBe(now);
    expect(await panelRows()).toContainEqual(["Size", now]);
    await shot(page, "explore-refreshed-light");

    // R on the list's item does the same.
    blob(join(documents, "added-later-too.bin"), 9 * MiB);
    await row("Documents").focus();
    await page.keyboard.press("r");
    const later = formatSize(du(documents));
    await expect
      .poll(() => page.locator(".toast").textContent())
      .toBe(`Refreshed ~/Documents · now ${later}`);
    await expect.poll(sizeRow).toBe(later);
    await expect.poll(focusedItem).toBe("Documents");
  });

  it("completes folder names in the path field as a combobox", async () => {
    const field = page.locator(".path-row input");
    const options = page.locator(".folder-options [role=option]");
    const names = () => options.allTextContents();
    await page.getByRole("button", { name: "New scan" }).click();
    await field.fill(`${fixture.home}/`);
    await page.keyboard.type("Pro");
    await expect.poll(names).toEqual(["Projects/"]);
    expect(await field.getAttribute("aria-expanded")).toBe("true");
    await page.keyboard.press("ArrowDown");
    expect(await field.getAttribute("aria-activedescendant")).toBe("folder-option-0");
    expect(await options.first().getAttribute("aria-selected")).toBe("true");
    await shot(page, "welcome-completion-light");
    await expectAccessible("the welcome screen with the folder list open");
    // Enter takes it, and the list goes on with the folders inside.
    await page.keyboard.press("Enter");
    expect(await field.inputValue()).toBe(`${fixture.home}/Projects/`);
    await expect.poll(names).toEqual([`${LONG_NAME}/`, "rusty/", "web/"]);
    expect(await shows(".explore, .welcome-card.scanning")).toBe(false);
    // Tab takes the one the arrows reached; Escape closes the list and keeps the text.
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Tab");
    expect(await field.inputValue()).toBe(`${fixture.home}/Projects/web/`);
    expect(await focused()).toMatchObject({ tag: "INPUT" });
    await page.keyboard.type("node");
    await expect.poll(names).toEqual(["node_modules/"]);
    await page.keyboard.press("Escape");
    await expect.poll(() => options.count()).toBe(0);
    expect(await field.getAttribute("aria-expanded")).toBe("false");
    expect(await field.inputValue()).toBe(`${fixture.home}/Projects/web/node`);
    // "~" is home; hidden folders show once a "." is typed.
    await field.fill("~/.c");
    await expect.poll(names).toEqual([".cache/", ".config/"]);
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "welcome-completion-dark");
    await expectAccessible("the welcome screen with the folder list open, dark");
    await page.emulateMedia({ colorScheme: "light" });
    // A pointer takes one as well.
    await options.filter({ hasText: ".cache/" }).click();
    expect(await field.inputValue()).toBe("~/.cache/");
    await rescanHome();
  });

  describe("a scan file", () => {
    const projects = () => join(fixture.home, "Projects");
    const folder = () => join(fixture.base, "exports");
    /** Where `writer` put its export of ~/Projects. */
    const exports: Record<string, () => string> = {
      "kestrin scan --export": () => {
        const file = join(folder(), "projects-kestrin.json");
        execFileSync(KESTRIN, ["scan", projects(), "--export", file, "--no-history"], {
          env: { ...process.env, HOME: fixture.home },
          stdio: "ignore",
        });
        return file;
      },
      "ncdu -o": () => {
        const file = join(folder(), "projects-ncdu.json");
        execFileSync("ncdu", ["-0", "-x", "-o", file, projects()], { stdio: "ignore" });
        return file;
      },
      "ncdu -o, gzip-compressed": () => {
        const file = join(folder(), "projects-ncdu.json.gz");
        const plain = join(folder(), "plain.json");
        execFileSync("ncdu", ["-0", "-x", "-o", plain, projects()], { stdio: "ignore" });
        writeFileSync(file, gzipSync(readFileSync(plain)));
        return file;
      },
    };
    const REFUSED =
      "This map was read from a scan file — it can be looked at, not changed. Scan a folder of " +
      "this computer to clean it.";

    it.each(Object.keys(exports))("written by %s opens as a map to look at", async (writer) => {
      mkdirSync(folder(), { recursive: true });
      const file = exports[writer]();
      await page.getByRole("button", { name: "New scan" }).click();
      const from = events.events.length;
      await scanFromWelcome(file);
      // The map is of the folder the export names.
      expect((await events.next(["scan-done", "scan-error"], from)).data).toBe(projects());
      await page.locator(".explore").waitFor();
      // Another computer's paths are not shortened with this one's home.
      await expect.poll(crumbs).toEqual(["/", ...projects().split("/").filter(Boolean)]);
      expect(await rowNames()).toEqual(expectedRows(projects()).map(([name]) => name));
      const source = (await page.locator(".scan-source").textContent())!;
      const base = file.slice(file.lastIndexOf("/") + 1);
      expect(source).toMatch(
        new RegExp(`^From ${base.replace(/\./g, "\\.")}, made by (kestrin|ncdu) \\S+ on \\w`),
      );
      expect(await page.locator(".read-only").textContent()).toBe("Read-only");
      // Nothing here can be cleaned: no "reclaimable" either.
      expect(await shows(".disk-space, .scan-time, .free-button")).toBe(false);
      // Beside the source (and the session's freed total), the current folder still shows whole.
      expect(
        await page.locator(".crumb.current").evaluate((e) => e.scrollWidth <= e.clientWidth),
      ).toBe(true);

      // Nothing to clean, refresh or show in the file manager; R says why.
      await row("rusty").click();
      await expect.poll(panelPath).toBe(`${projects()}/rusty`);
      expect(await page.locator(".panel-actions button").count()).toBe(0);
      await row("rusty").focus();
      await page.keyboard.press("r");
      await expect.poll(() => page.locator(".toast").textContent()).toBe(REFUSED);
      if (writer === "ncdu -o") {
        await shot(page, "scan-file-map-light");
        await expectAccessible("a map read from a scan file");
      }
      await page.getByRole("button", { name: "New scan" }).click();
      await rescanHome();
      expect(await shows(".scan-source, .read-only")).toBe(false);
    });

    it("marks the folders its writer could not read, and counts them in the header", async () => {
      // ncdu run as an unprivileged user (as root nothing is unreadable) on a tree where one
      // folder is closed to it.
      const tree = mkdtempSync(join(process.env.KESTRIN_E2E_TMP ?? "/var/tmp", "kestrin-e2e-"));
      chmodSync(tree, 0o755);
      blob(join(tree, "photos/a.jpg"), 5 * MiB);
      blob(join(tree, "photos/b.jpg"), 5 * MiB);
      blob(join(tree, "photos/c.jpg"), 5 * MiB);
      blob(join(tree, "closed/secret.bin"), 1 * MiB);
      chmodSync(join(tree, "closed"), 0);
      const asNobody =
        process.getuid?.() === 0
          ? ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
          : [];
      const [program, ...args] = [...asNobody, "ncdu", "-0", "-x", "-o", "-", tree];
      mkdirSync(folder(), { recursive: true });
      const file = join(folder(), "unreadable-ncdu.json");
      try {
        // Its settings are looked for in a home it can read.
        writeFileSync(file, execFileSync(program, args, { env: { ...process.env, HOME: tree } }));
      } finally {
        chmodSync(join(tree, "closed"), 0o755);
        rmSync(tree, { recursive: true, force: true });
      }
      expect(readFileSync(file, "utf8")).toContain('"read_error":true');
      await page.getByRole("button", { name: "New scan" }).click();
      await scanFromWelcome(file);
      await page.locator(".explore").waitFor();
      await expect.poll(rowNames).toEqual(["photos", "closed"]);
      expect(await page.locator(".unread-note").textContent()).toBe("1 place could not be read");
      const closed = row("closed");
      expect(await closed.locator(".row-rule").textContent()).toBe("Can't be read by your account");
      expect(await closed.locator(".dot.hatched").count()).toBe(1);
      await closed.click();
      await expect
        .poll(() => page.locator(".panel-what").textContent())
        .toBe("Can't be read by your account");
      await shot(page, "unreadable-light");
      await page.emulateMedia({ colorScheme: "dark" });
      await shot(page, "unreadable-dark");
      await page.emulateMedia({ colorScheme: "light" });
      // Three files of 5 MB fill their folder's ring, and its list, as one child.
      await row("photos").locator(".row-drill").click();
      await expect.poll(rowNames).toEqual(["3 files"]);
      await row("3 files").click();
      await expect.poll(panelPath).toMatch(/\/photos · 3 files$/);
      await shot(page, "three-files-light");
      await page.emulateMedia({ colorScheme: "dark" });
      await shot(page, "three-files-dark");
      await page.emulateMedia({ colorScheme: "light" });
      await page.getByRole("button", { name: "New scan" }).click();
      await rescanHome();
      expect(await shows(".unread-note")).toBe(false);
    });

    it("opens with `kestrin view FILE` before the page loads", async () => {
      const file = exports["ncdu -o"]();
      const viewer = await startServer(fixture.home, ["view", file]);
      const other = await context.newPage();
      try {
        await other.goto(viewer.url);
        await other.locator(".explore").waitFor();
        await expect
          .poll(() => other.locator(".scan-source").textContent())
          .toMatch(/^From projects-ncdu\.json, made by ncdu /);
        expect(await other.locator(".list .row-name").first().textContent()).toBeTruthy();
        await shot(other, "view-file-light");
      } finally {
        await other.close();
        await viewer.stop();
      }
    });
  });

  it("does everything by keyboard alone: scan, select, drill, go up, clean through the confirmation", async () => {
    const rusty = join(fixture.home, "Projects/rusty");
    const targetSize = du(join(rusty, "target"));
    await page.reload();
    const key = (k: string) => page.keyboard.press(k);
    // A page loaded after a scan shows its tree, the focus on the list; "New scan" is eleven steps
    // back, past the list's four column headers, its three filters, its search, "Compare with…"
    // under the disk map (the home was scanned before) and the map.
    await page.locator(".explore").waitFor();
    await expect.poll(crumbs).toEqual(["⌂ Home"]);
    await expect.poll(async () => (await focused()).inList).toBe(true);
    await page.locator(".compare-button").waitFor();
    for (let i = 0; i < 9; i++) await key("Shift+Tab");
    expect(await focused()).toMatchObject({ tag: "BUTTON", text: "Compare with…" });
    await key("Shift+Tab");
    await key("Shift+Tab");
    expect(await focused()).toMatchObject({ tag: "BUTTON", text: "New scan" });
    await key("Enter");
    await page.locator(".read-note").waitFor();
    await expect.poll(() => page.locator(".path-row input").inputValue()).toBe(fixture.home);
    // The welcome screen takes the focus once it is drawn, which may come after its value.
    await expect.poll(async () => (await focused()).tag).toBe("INPUT");
    /** Moves the list's focus to an item with the arrows, selecting it. */
    const keyTo = async (name: string) => {
      const at = (await rowNames()).indexOf(name);
      expect(at, name).toBeGreaterThanOrEqual(0);
      await expect.poll(async () => (await focused()).inList).toBe(true);
      await key("Home");
      for (let i = 0; i < at; i++) await key("ArrowDown");
      await expect.poll(focusedItem).toBe(name);
    };

    // Return in the path field scans; the focus then waits on the list's first item.
    let from = events.events.length;
    await key("Enter");
    expect((await events.next("scan-done", from)).data).toBe(fixture.home);
    await page.locator(".explore").waitFor();
    await expect.poll(crumbs).toEqual(["⌂ Home"]);
    await expect.poll(focusedItem).toBe(expectedRows(fixture.home)[0][0]);

    // Select, drill with Enter and →, go up with Backspace and ←, never above the scan root.
    await keyTo("Projects");
    await expect.poll(panelPath).toBe("~/Projects");
    await key("Enter");
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects"]);
    await expect.poll(async () => (await focused()).inList).toBe(true);
    await keyTo("rusty");
    await key("ArrowRight");
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects", "rusty"]);
    await keyTo("target");
    await expect.poll(panelPath).toBe("~/Projects/rusty/target");
    await shot(page, "explore-focus-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "explore-focus-dark");
    await expectAccessible("the explore screen with a focused item, dark");
    await page.emulateMedia({ colorScheme: "light" });
    await key("Backspace");
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects"]);
    await expect.poll(focusedItem).toBe("rusty"); // the folder just left
    await key("ArrowLeft");
    await expect.poll(crumbs).toEqual(["⌂ Home"]);
    await expect.poll(focusedItem).toBe("Projects");
    await key("Backspace");
    await page.waitForTimeout(300);
    expect(await crumbs()).toEqual(["⌂ Home"]);

    // Delete opens the confirmation on "Confirm", Escape closes it, Enter on "Confirm" cleans.
    await key("Enter");
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects"]);
    await keyTo("rusty");
    await key("Enter");
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects", "rusty"]);
    await keyTo("target");
    await expect.poll(panelPath).toBe("~/Projects/rusty/target");
    await page.getByRole("button", { name: /Clean safely/ }).waitFor();
    await key("Delete");
    await expect.poll(async () => (await focused()).text).toBe("Confirm");
    expect(await page.locator(".confirm > span").textContent()).toBe(
      "Moves to Trash (undoable) (re-downloading this later may take a while).",
    );
    await key("Escape");
    expect(await shows(".confirm")).toBe(false);
    await expect.poll(focusedItem).toBe("target");
    await key("Delete");
    await expect.poll(async () => (await focused()).text).toBe("Confirm");
    from = events.events.length;
    await key("Enter");
    expect((await events.next(["clean-done", "clean-error"], from)).name).toBe("clean-done");
    await expect
      .poll(() => page.locator(".toast-text").textContent())
      .toBe(`${formatSize(targetSize)} · ${TRASH_DETAIL}`);
    await expect.poll(rowNames).toEqual(expectedRows(rusty).map(([name]) => name));
    expect(await rowNames()).not.toContain("target");
    await expect.poll(async () => (await focused()).inList).toBe(true);
    expect(readdirSync(join(fixture.trash, "files"))).toContain("target");

    // The chart takes the same keys over its inner ring and says which segment it is on.
    // The chart's keys act on the view it draws: wait for the folder's own view before them.
    await key("Backspace");
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects"]);
    const projectRows = expectedRows(join(fixture.home, "Projects"));
    await expect.poll(rowNames).toEqual(projectRows.map(([name]) => name));
    // Back past the list's column headers, filters and search, and "Compare with…" under the map.
    for (let i = 0; i < 10; i++) await key("Shift+Tab");
    await expect.poll(async () => (await focused()).tag).toBe("CANVAS");
    await key("Home");
    const first = projectRows[0];
    await expect.poll(panelPath).toBe(`~/Projects/${first[0]}`);
    await expect
      .poll(() => page.locator(".sunburst-wrap [aria-live]").textContent())
      .toMatch(new RegExp(`^${first[0]}, ${first[1]}, .*, 1 of \\d+$`));
    await expect.poll(() => page.locator(".sunburst-tooltip").isVisible()).toBe(true);
    await shot(page, "explore-chart-focus-light");
    await key("Enter");
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects", first[0]]);
    expect(await focused()).toMatchObject({ tag: "CANVAS" });
    await key("Backspace");
    await expect.poll(crumbs).toEqual(["⌂ Home", "Projects"]);
    await key("ArrowLeft");
    await expect.poll(crumbs).toEqual(["⌂ Home"]);

    expect(await page.evaluate(() => (window as unknown as { __pointer: number }).__pointer)).toBe(
      0,
    );
  });

  it("shows what can be freed and cleans every safe item, the map and the totals following", async () => {
    const home = fixture.home;
    /** The back end's own answer, asked beside the page. */
    const reclaimable = async (): Promise<Reclaimable> => {
      const res = await fetch(`${server.origin}/api/invoke/reclaimable`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${server.token}` },
        body: "{}",
      });
      return ((await res.json()) as { ok: Reclaimable }).ok;
    };
    const freeRows = () =>
      page.$$eval(".free [role=option]", (els) => els.map((e) => e.getAttribute("data-path")));
    const button = page.locator(".free-button");
    const key = (k: string) => page.keyboard.press(k);
    // The page's totals start from nothing.
    await page.reload();
    await page.locator(".explore").waitFor();
    await expect.poll(crumbs).toEqual(["⌂ Home"]);

    // The fixture's caches are safe; the project's dependencies caution.
    const before = await reclaimable();
    const safe = before.items.filter((i) => i.tier === "safe");
    const caution = before.items.filter((i) => i.tier === "caution");
    expect(safe.map((i) => i.path).sort()).toEqual([join(home, ".cache"), join(home, ".npm")]);
    expect(caution.map((i) => i.path)).toEqual([join(home, "Projects/web/node_modules")]);
    const total = before.totals.safe.size + before.totals.caution.size + (before.trash?.size ?? 0);
    await expect.poll(() => button.textContent()).toBe(`✦ ${formatSize(total)} reclaimable`);
    expect(await button.getAttribute("aria-pressed")).toBe("false");

    // The view: safe items first, then the caution ones with what comes back; the focus on the
    // first item.
    await button.click();
    await page.getByRole("heading", { name: "What can I free?" }).waitFor();
    expect(await button.getAttribute("aria-pressed")).toBe("true");
    await expect.poll(freeRows).toEqual([...safe, ...caution].map((i) => i.path));
    await expect.poll(async () => (await focused()).path).toBe(safe[0].path);
    expect(await page.locator(".free-row .free-back.warn").allTextContents()).toEqual([
      `${caution[0].rule} · ${caution[0].regenerates}`,
    ]);
    expect(await page.locator(".free-totals").textContent()).toMatch(
      new RegExp(`^${formatSize(before.totals.safe.size)} safe \\(2 items\\) · `),
    );
    // A back end that names the home's Trash gets its own "Empty Trash".
    expect(await shows(".free-trash-button")).toBe(Boolean(before.trash));

    // By keyboard: the arrows select and the panel explains, Delete asks, Escape closes what is
    // open, innermost first, and Enter on the header's button opens the view again.
    await key("End");
    await expect.poll(panelPath).toBe("~/Projects/web/node_modules");
    await key("Home");
    await expect.poll(panelPath).toBe(tildePath(safe[0].path, home));
    expect(await page.locator(".panel .badge").textContent()).toBe("Safe to clean");
    await page.getByRole("button", { name: /Clean safely/ }).waitFor();
    await key("Delete");
    await expect.poll(async () => (await focused()).text).toBe("Confirm");
    await key("Escape");
    await expect.poll(async () => (await focused()).path).toBe(safe[0].path);
    await expectAccessible("the What can I free? view");
    await shot(page, "free-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "free-dark");
    await expectAccessible("the What can I free? view, dark");
    await page.emulateMedia({ colorScheme: "light" });
    await key("Escape");
    await expect.poll(() => shows(".free")).toBe(false);
    expect(await page.getByRole("img", { name: /^Disk map of home, / }).count()).toBe(1);
    await expect.poll(async () => (await focused()).text).toBe(await button.textContent());
    await key("Enter");
    await page.getByRole("heading", { name: "What can I free?" }).waitFor();

    // "Clean all safe" asks once, listing every safe item and their total, which is the header's.
    const safeSize = safe.reduce((sum, i) => sum + i.size, 0);
    expect(safeSize).toBe(before.totals.safe.size);
    expect(before.safe_items?.map((i) => i.path)).toEqual(safe.map((i) => i.path));
    await page.getByRole("button", { name: `✦ Clean all safe · ${formatSize(safeSize)}` }).click();
    expect(await page.locator(".free-confirm-name").allTextContents()).toEqual(
      safe.map((i) => tildePath(i.path, home)),
    );
    expect(await page.locator(".free-confirm > span").textContent()).toMatch(
      new RegExp(`^Clean these 2 safe items, ${formatSize(safeSize)} in all\\? `),
    );
    await expect.poll(async () => (await focused()).text).toBe("Clean all");
    await expectAccessible("the confirmation of Clean all safe");
    await shot(page, "free-confirm-light");
    const from = events.events.length;
    await page.getByRole("button", { name: "Clean all", exact: true }).click();

    // One clean after the other, each the item's own (its official cleaner, else the Trash);
    // then the summary, read out and focused on its "Done".
    await page.locator(".batch-done").waitFor({ timeout: 60_000 });
    const ended = events.events
      .slice(from)
      .filter((e) => e.name === "clean-done" || e.name === "clean-error");
    expect(ended.map((e) => e.name)).toEqual(["clean-done", "clean-done"]);
    const outcomes = ended.map((e) => e.data as { freed: number; method: string });
    const sum = (trashed: boolean) =>
      outcomes
        .filter((o) => (o.method === "trash") === trashed)
        .reduce((total, o) => total + o.freed, 0);
    const [freed, moved] = [sum(false), sum(true)];
    expect(await page.locator(".batch-headline").textContent()).toBe("All 2 safe items cleaned");
    expect(await page.locator(".batch-line").textContent()).toBe(
      `Freed ${formatSize(freed)} · ${formatSize(moved)} waiting in the Trash. What went to the ` +
        "Trash takes its space until the Trash is emptied.",
    );
    expect(await page.locator(".batch-text").getAttribute("role")).toBe("status");
    await expect.poll(async () => (await focused()).text).toBe("Done");
    // ~/.cache has no cleaner of its own: it is in the Trash. The caution item is untouched.
    expect(readdirSync(join(fixture.trash, "files"))).toContain(".cache");
    expect(existsSync(join(home, ".cache"))).toBe(false);
    expect(existsSync(join(home, "Projects/web/node_modules"))).toBe(true);

    // What can be freed follows, as the back end now says; the header tells what went to the
    // Trash apart from what was freed.
    const after = await reclaimable();
    expect(after.items.map((i) => i.path)).not.toContain(join(home, ".cache"));
    const tier = (t: string) => after.items.filter((i) => i.tier === t);
    expect(tier("caution")).toEqual(caution);
    const order = [...tier("safe"), ...tier("caution")];
    await expect.poll(freeRows).toEqual(order.map((i) => i.path));
    const left = after.totals.safe.size + after.totals.caution.size + (after.trash?.size ?? 0);
    await expect.poll(() => button.textContent()).toBe(`✦ ${formatSize(left)} reclaimable`);
    expect(await page.locator(".trashed-badge").textContent()).toBe(
      `${formatSize(moved)} waiting in the Trash`,
    );
    expect(await page.locator(".freed-badge").allTextContents()).toEqual(
      freed > 0 ? [`✦ ${formatSize(freed)} freed`] : [],
    );
    // The crowded header gives way in its texts, in a window narrower than the first one too:
    // nothing in it overlaps (the volume's bar included) and its last button is whole.
    const viewport = page.viewportSize()!;
    for (const width of [viewport.width, 1000]) {
      await page.setViewportSize({ width, height: viewport.height });
      const spans = await page
        .locator(".header-right > :not(.disk-space), .header-right .disk-bar, .disk-text")
        .evaluateAll((els) =>
          els
            .map((e) => e.getBoundingClientRect())
            .map((r) => [r.left, r.right])
            .sort((x, y) => x[0] - y[0]),
        );
      spans.forEach(([left], i) => {
        if (i > 0) expect(left, `at ${width} px`).toBeGreaterThanOrEqual(spans[i - 1][1] - 0.5);
      });
      expect(spans[spans.length - 1][1], `at ${width} px`).toBeLessThanOrEqual(width);
    }
    await page.setViewportSize(viewport);
    await expectAccessible("the summary of Clean all safe");
    await shot(page, "free-summary-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "free-summary-dark");
    await expectAccessible("the summary of Clean all safe, dark");
    await page.emulateMedia({ colorScheme: "light" });

    await key("Enter");
    await expect.poll(() => shows(".batch-done")).toBe(false);
    await page.getByRole("button", { name: "Back to map" }).click();
    // The map follows too: ~/.cache has left it. (The tree does not follow what the Trash gained:
    // ~/.local's row keeps the size the scan saw.)
    await expect.poll(async () => (await rowNames()).sort()).toEqual(listed(home).sort());
    expect(await rowNames()).not.toContain(".cache");
  });

  it("raised no script errors", () => {
    expect(pageErrors).toEqual([]);
  });
});

/**
 * Scans "/" while the back end holds the job once it has scanned (whatever the size of the disk,
 * it is still running when "Stop scan" is pressed), takes a screenshot of the scanning screen once
 * it counts, presses "Stop scan", lets the job go on, and returns the back end's closing event.
 */
async function scanTheWholeDiskAndStop(name: string) {
  const from = events.events.length;
  const hold = holdScanFifo(fixture.home);
  execFileSync("mkfifo", [hold]);
  await scanFromWelcome("/");
  await page.locator(".welcome-card.scanning").waitFor();
  expect(await page.locator(".welcome-card.scanning h2").textContent()).toBe("Scanning /…");
  await expect.poll(() => page.locator(".big-count").first().textContent()).not.toBe("0");
  expect(await page.locator(".welcome-card.scanning .sub").allTextContents()).toEqual([
    "items scanned",
    "found so far",
  ]);
  for (const skipped of await page.locator(".welcome-card.scanning .hint").allTextContents())
    expect(skipped).toMatch(/^\d[\d,]* items? could not be read\.$/);
  await expectLinuxWords();
  await shot(page, name);
  expect(await focused()).toMatchObject({ text: "Stop scan" });
  await expectAccessible(`the scanning screen (${name})`);
  await page.getByRole("button", { name: "Stop scan" }).click();
  // The held job reads this once it has scanned, then looks at the stop it was asked for.
  await writeFile(hold, "go");
  await page.locator(".path-row input").waitFor();
  const closing = await events.next(["scan-error", "scan-done"], from);
  expect(closing.name, "the scan of / ended before it was stopped").toBe("scan-error");
  return closing;
}
