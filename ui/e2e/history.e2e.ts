// Comparing with an earlier scan, end to end in real Chromium against the real `kestrin serve`:
// two real scans of a real folder, grown by 100 MB in one place and shrunk by 20 MB in another
// between them by real files; the welcome screen's recent scans, "Compare with…", the map and
// the rows in comparison mode, "What grew?" with its panel, the keyboard, axe-core, both colour
// schemes, and a database that cannot be read. The tests run in order on one page.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, ConsoleMessage, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { GROWTH_COLORS, signedSize } from "../src/compare";
import { formatSize, tierColors } from "../src/format";
import {
  EventLog,
  LONG_NAME,
  blob,
  du,
  launchChromium,
  makeFixtureHome,
  seriousA11y,
  shot,
  startServer,
  stateHome,
  testContext,
  text,
  type FixtureHome,
  type Server,
} from "./support";

/** 100 MB and 20 MB as the disk allocates them (whole 4 KiB blocks). */
const GROWN = 100_000_000;
const SHRUNK = 20_000_000;

// Made once for the tests, which run in order; the fixture is kept when one fails.
let fixture: FixtureHome, server: Server, events: EventLog;
let browser: Browser, context: BrowserContext, page: Page;
let keep = false;
const pageErrors: string[] = [];

/** The folder scanned, the one that grows and the one that shrinks. */
let projects: string, web: string, target: string;
/** du of each folder at the first scan, and the id the first scan was stored under. */
const before = new Map<string, number>();
let firstId = 0;
let firstTotal = 0;

/** A command of the real back end, as the page sends it. */
async function invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  const res = await fetch(`${server.origin}/api/invoke/${command}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const reply = (await res.json()) as { ok?: unknown; err?: string };
  if ("err" in reply) throw new Error(reply.err);
  return reply.ok;
}

const row = (name: string) =>
  page.locator(".list .row", { has: page.locator(".row-name", { hasText: name }) });
const growthOf = (name: string) => row(name).locator(".row-growth").textContent();

/** Waits for the next "history-stored" of `root` from event number `after` on; its id. */
async function stored(after: number, root: string): Promise<number> {
  for (let from = after; ;) {
    const e = await events.next("history-stored", from);
    const { id, root: at } = e.data as { id: number; root: string };
    if (at === root) return id;
    from = events.events.indexOf(e) + 1;
  }
}

beforeAll(async () => {
  fixture = makeFixtureHome();
  projects = join(fixture.home, "Projects");
  web = join(projects, "web");
  target = join(projects, "rusty/target");
  // What the second scan will not find any more.
  blob(join(target, "debug/incremental/old-build.bin"), SHRUNK);
  server = await startServer(fixture.home);
  events = new EventLog(server);
  browser = await launchChromium();
  context = await testContext(browser);
  page = await context.newPage();
  // What the page itself reports as wrong, which no test expects.
  page.on("pageerror", (e) => pageErrors.push(e.message));
  page.on(
    "console",
    (m: ConsoleMessage) => void (m.type() === "error" && pageErrors.push(m.text())),
  );
});

beforeEach(({ onTestFailed }) => onTestFailed(() => void (keep = true)));

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await events?.close();
  await server?.stop();
  if (!keep) fixture?.remove();
  else console.error(`kept ${fixture.base}; server stderr:\n${server?.stderr()}`);
});

describe("comparing with an earlier scan", () => {
  it("remembers the first scan and lists it on the welcome screen with its total", async () => {
    await page.goto(server.url);
    await page.locator(".path-row input").fill(projects);
    const from = events.events.length;
    await page.getByRole("button", { name: "Scan", exact: true }).click();
    await page.locator(".explore").waitFor();
    firstId = await stored(from, projects);
    for (const p of [projects, web, target]) before.set(p, du(p));
    firstTotal = before.get(projects)!;
    // The only stored scan of the folder is the one shown: nothing to compare with yet.
    await expect.poll(() => page.locator(".compare-button").count()).toBe(0);

    await page.getByRole("button", { name: "New scan" }).click();
    const recent = page.locator(".recent-item");
    await expect.poll(() => recent.count()).toBe(1);
    expect(await recent.locator(".recent-root").textContent()).toBe("~/Projects");
    expect(await recent.locator(".recent-size").textContent()).toBe(formatSize(firstTotal));
    expect(await seriousA11y(page)).toEqual([]);
  });

  it("scans the folder again from its recent scan, grown and shrunk by real files", async () => {
    blob(join(web, "assets/intro-video.mp4"), GROWN);
    rmSync(join(target, "debug/incremental"), { recursive: true });
    // A small folder, too small to be stored then, that grows a little.
    blob(join(projects, LONG_NAME, "draft.pdf"), 6_000_000);
    const from = events.events.length;
    await page.locator(".recent-item").click();
    await page.locator(".explore").waitFor();
    const second = await stored(from, projects);
    expect(second).not.toBe(firstId);
    // The map's own scan is not offered; the first one is, with the change since.
    await page.locator(".compare-button").click();
    const items = page.getByRole("menuitem");
    await expect.poll(() => items.count()).toBe(1);
    const now = du(projects);
    expect(await items.first().textContent()).toMatch(
      new RegExp(` · ${formatSize(firstTotal)} · \\${signedSize(now - firstTotal)} since$`),
    );
    expect(await seriousA11y(page)).toEqual([]);
  });

  it("gives each folder its exact change since the first scan, its ancestors too", async () => {
    await page.getByRole("menuitem").first().click();
    await page.locator(".compare-bar").waitFor();
    // The back end's figures: size now less size then, to the byte, as du measures both.
    for (const p of [projects, web, target]) {
      const n = (await invoke("subtree", { path: p, depth: 1, top: 48 })) as {
        size: number;
        was: number | null;
      };
      expect({ p, by: n.size - (n.was ?? NaN) }).toEqual({ p, by: du(p) - before.get(p)! });
    }
    expect(du(web) - before.get(web)!).toBeGreaterThanOrEqual(GROWN);
    expect(before.get(target)! - du(target)).toBeGreaterThanOrEqual(SHRUNK);
    // The rows say it as the page writes sizes.
    await expect.poll(() => growthOf("web")).toBe("+100 MB");
    expect(await growthOf("rusty")).toBe("\u221220 MB");
    expect(await page.locator(".legend.growth-legend").count()).toBe(1);
    expect(await page.locator(".compare-text").textContent()).toMatch(
      new RegExp(
        `then ${formatSize(firstTotal)} · \\${signedSize(du(projects) - firstTotal)} since$`,
      ),
    );
  });

  it("colours the map by growth: the grown folder orange, the rest light", async () => {
    // The colours the chart drew, as its backing store holds them (before the page's surface).
    const colours = await page.locator(".sunburst-wrap canvas").evaluate((c: HTMLCanvasElement) => {
      const { data } = c.getContext("2d")!.getImageData(0, 0, c.width, c.height);
      const seen = new Set<string>();
      for (let i = 0; i < data.length; i += 4 * 31)
        if (data[i + 3] > 0) seen.add([data[i], data[i + 1], data[i + 2]].join(","));
      return [...seen];
    });
    const has = (hex: string) =>
      colours.some((c) => {
        const [x, y, z] = c.split(",").map(Number);
        const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
        return Math.abs(x - r) + Math.abs(y - g) + Math.abs(z - b) <= 6;
      });
    // The grown folder is most of the folder shown: the strongest orange; no tier's colour is left.
    expect(has(GROWTH_COLORS.grew[2]), colours.slice(0, 30).join(" ")).toBe(true);
    // The 20 MB gone are a tenth of it and more: the strongest blue.
    expect(has(GROWTH_COLORS.shrank[2])).toBe(true);
    expect(has(tierColors.safe) || has(tierColors.caution)).toBe(false);
    await shot(page, "compare-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "compare-dark");
    await page.emulateMedia({ colorScheme: "light" });
    expect(await seriousA11y(page)).toEqual([]);
  });

  it("says in the panel how a folder grew", async () => {
    await row("web").click();
    await expect
      .poll(() => page.locator(".panel-grew").textContent())
      .toMatch(/^Grew by 100 MB since \d{1,2} [A-Z][a-z]{2}/);
  });

  it("lists what grew most in the map's place, the panel explaining the one selected", async () => {
    await page.getByRole("button", { name: "What grew?" }).click();
    const options = page.locator('.grew [role="option"]');
    await expect.poll(() => options.count()).toBeGreaterThan(0);
    const first = options.first();
    expect(await options.count()).toBeGreaterThan(1);
    expect(await first.getAttribute("data-path")).toMatch(new RegExp(`^${web}(/|$)`));
    // A folder new since then: grown by up to all it holds.
    expect(await first.locator(".row-growth").textContent()).toMatch(/^(up to )?\+100 MB$/);
    // The list takes the focus, and its keys: the first item is explained.
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute("role")))
      .toBe("option");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".panel-path").textContent()).toMatch(/^~\/Projects\/web/);
    await shot(page, "grew-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "grew-dark");
    await page.emulateMedia({ colorScheme: "light" });
    expect(await seriousA11y(page)).toEqual([]);
    // Escape goes back to the map, the focus on the button that opened the view.
    await page.keyboard.press("Escape");
    await page.locator(".sunburst-wrap").waitFor();
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.textContent))
      .toBe("What grew?");
  });

  it("opens the list of earlier scans from the keyboard, and Escape closes it", async () => {
    await page.locator(".compare-button").focus();
    await page.keyboard.press("Enter");
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute("role")))
      .toBe("menuitem");
    await page.keyboard.press("Escape");
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.className))
      .toBe("compare-button");
    expect(await page.getByRole("menu").count()).toBe(0);
    // Tab past its last item closes it too, as a menu does, and the focus goes on.
    await page.keyboard.press("Enter");
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute("role")))
      .toBe("menuitem");
    await page.keyboard.press("Tab");
    await expect.poll(() => page.getByRole("menu").count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.className)).not.toBe("compare-button");
  });

  it("stops comparing: the rows lose their changes and the tiers' legend is back", async () => {
    await page.getByRole("button", { name: "Stop comparing" }).click();
    await expect.poll(() => page.locator(".row-growth").count()).toBe(0);
    expect(await page.locator(".compare-bar").count()).toBe(0);
    expect(await page.locator(".legend.growth-legend").count()).toBe(0);
    expect(await page.locator(".legend").count()).toBe(1);
    const n = (await invoke("subtree", { path: projects, depth: 1, top: 48 })) as object;
    expect("was" in n).toBe(false);
  });

  it("says a project's dependencies came back after Kestrin cleaned them", async () => {
    const modules = join(web, "node_modules");
    await row("web").locator(".row-drill").click();
    await row("node_modules").click();
    await expect
      .poll(() => page.locator(".panel-path").textContent())
      .toBe("~/Projects/web/node_modules");
    await page.getByRole("button", { name: /Clean safely/ }).click();
    let from = events.events.length;
    await page.getByRole("button", { name: "Confirm" }).click();
    expect(await events.next(["clean-done", "clean-error"], from)).toMatchObject({
      name: "clean-done",
    });

    // npm puts them back, from a package packed here: no network needed.
    const pkg = join(fixture.base, "left-pad");
    text(join(pkg, "package.json"), '{ "name": "left-pad", "version": "1.3.0" }\n');
    // Bytes that do not compress, as a real bundle's hardly do (npm refuses a tarball of zeros).
    mkdirSync(join(pkg, "dist"));
    writeFileSync(join(pkg, "dist/left-pad.min.js"), randomBytes(9_000_000));
    // Without the npm_* settings that running the tests through npm adds.
    const env = Object.fromEntries(
      Object.entries(process.env).filter(([k]) => !k.toLowerCase().startsWith("npm_")),
    );
    const npm = { cwd: web, env: { ...env, npm_config_cache: join(fixture.base, "npm") } };
    execFileSync("npm", ["pack", "--silent", pkg], { ...npm, cwd: fixture.base });
    execFileSync(
      "npm",
      ["install", "--offline", "--no-audit", "--no-fund", join(fixture.base, "left-pad-1.3.0.tgz")],
      npm,
    );
    const refilled = du(modules);
    expect(refilled).toBeGreaterThan(9_000_000);

    // Scanned again, and compared with the scan before the clean.
    await page.getByRole("button", { name: "New scan" }).click();
    from = events.events.length;
    await page.locator(".recent-item").click();
    await page.locator(".explore").waitFor();
    await stored(from, projects);
    await page.locator(".compare-button").click();
    // Newest first: the scan before the clean, then the first.
    await expect.poll(() => page.getByRole("menuitem").count()).toBe(2);
    await page.getByRole("menuitem").first().click();
    await page.locator(".compare-bar").waitFor();
    await row("web").locator(".row-drill").click();
    await row("node_modules").click();
    await expect
      .poll(() => page.locator(".panel-came-back").textContent())
      .toMatch(new RegExp(`^Came back: ${formatSize(refilled)} since you cleaned it on \\d`));
    await shot(page, "came-back-light");
    expect(await seriousA11y(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });
});

describe("a history that cannot be read", () => {
  it("says once on the welcome screen that history is off, and the app works on", async () => {
    const other = makeFixtureHome();
    // Not a database: what a disk fault or another program may leave in its place.
    text(join(stateHome(other.home), "kestrin/history.sqlite3"), "not a database\n".repeat(300));
    const broken = await startServer(other.home);
    const second = await context.newPage();
    try {
      await second.goto(broken.url);
      await expect
        .poll(() => second.locator(".history-off").textContent())
        .toMatch(/^History is off: ./);
      expect(await second.locator(".recent").count()).toBe(0);
      // A scan goes on as ever.
      await second.locator(".path-row input").fill(join(other.home, "Projects"));
      await second.getByRole("button", { name: "Scan", exact: true }).click();
      await second.locator(".explore").waitFor();
      expect(await second.locator(".compare-button").count()).toBe(0);
    } finally {
      await second.close();
      await broken.stop();
      other.remove();
    }
  });
});
