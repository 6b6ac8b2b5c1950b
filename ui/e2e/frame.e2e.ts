// The detail panel follows every change of the map (a clean made in another window, a refresh, a
// rescan) without a new click, and on a short window every button of the panel and of its
// confirmation can be pressed without scrolling. On a home that real tools filled: a Git project
// with a Python virtual environment and its compiled files, and an npm cache npm made.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatSize } from "../src/format";
import {
  MiB,
  blob,
  du,
  launchChromium,
  looseRow,
  seriousA11y,
  shot,
  startServer,
  text,
  unreachable,
  type Server,
} from "./support";

const base = mkdtempSync(join(process.env.KESTRIN_E2E_TMP ?? "/var/tmp", "kestrin-frame-"));
const home = join(base, "home");

/** Runs a real tool in `cwd` as the home's user, with none of the test runner's settings. */
const tool = (cwd: string, program: string, ...args: string[]) =>
  execFileSync(program, args, {
    cwd,
    env: { HOME: home, PATH: "/usr/local/bin:/usr/bin:/bin" },
    stdio: "pipe",
  });

/** Puts a package of `name` into the home's npm cache, by npm itself. */
function npmCache(name: string): void {
  const pkg = join(base, name);
  text(join(pkg, "package.json"), `{ "name": "${name}", "version": "1.0.0" }\n`);
  text(join(pkg, "index.js"), `module.exports = ${JSON.stringify(name)};\n`);
  tool(pkg, "npm", "pack", "--silent", "--pack-destination", base);
  tool(home, "npm", "cache", "add", join(base, `${name}-1.0.0.tgz`));
}

let server: Server;
let browser: Browser;
let page: Page;
let other: Page;

beforeAll(async () => {
  const app = join(home, "Projects/app");
  text(join(app, "tool.py"), "print('hi')\n");
  tool(home, "git", "init", "-q", app);
  tool(home, "python3", "-m", "venv", "--without-pip", join(app, ".venv"));
  tool(home, "python3", "-m", "compileall", "-q", app);
  npmCache("tiny");
  // No tool here makes thumbnails: the desktop's cache, as its files would be.
  blob(join(home, ".cache/thumbnails/large/a.png"), 4 * MiB);
  blob(join(home, ".cache/fontconfig/cache-9"), 1 * MiB);
  text(join(home, "notes.txt"), "remember the milk\n");
  text(join(home, ".profile"), "umask 022\n");
  server = await startServer(home);
  browser = await launchChromium();
  const open = async () => {
    const context = await browser.newContext({
      viewport: { width: 1100, height: 760 },
      colorScheme: "light",
      locale: "en-US",
    });
    return context.newPage();
  };
  [page, other] = [await open(), await open()];
  await page.goto(server.url);
  await page.locator(".path-row input").fill(home);
  await page.getByRole("button", { name: "Scan", exact: true }).click();
  await page.locator(".explore .list .row").first().waitFor();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  rmSync(base, { recursive: true, force: true });
});

const row = (p: Page, name: string) => p.locator(".list .row", { hasText: name }).first();
/** The panel's "Size", and the size of the list's row of the same item. */
const sizes = async (p: Page, name: string) => [
  await p.locator(".panel tr", { hasText: "Size" }).locator("td").nth(1).textContent(),
  await row(p, name).locator(".row-size").textContent(),
];

describe("the detail panel follows the map", () => {
  it("after a clean made in another window, of a folder inside the item shown", async () => {
    await row(page, ".cache").click();
    await expect
      .poll(() => sizes(page, ".cache"))
      .toEqual([formatSize(du(join(home, ".cache"))), formatSize(du(join(home, ".cache")))]);

    // The other window opens on the map the back end holds and cleans the thumbnails.
    await other.goto(server.url);
    await row(other, ".cache").locator(".row-drill").click();
    await row(other, "thumbnails").click();
    await other.locator(".panel .clean-action").click();
    await other.getByRole("button", { name: "Confirm" }).click();
    await expect.poll(() => other.locator(".toast-text").textContent()).toMatch(/moved to Trash/);

    const now = formatSize(du(join(home, ".cache")));
    await expect.poll(() => sizes(page, ".cache")).toEqual([now, now]);
    expect(await page.locator(".panel-path").textContent()).toBe("~/.cache");
  });

  it("after a refresh, even for the files of a folder shown as one item", async () => {
    const [before] = looseRow(home)!;
    await row(page, before).click();
    await expect.poll(() => page.locator(".panel-path").textContent()).toBe(`~ · ${before}`);

    text(join(home, "todo.txt"), "call the plumber\n");
    const [after] = looseRow(home)!;
    await row(page, before).press("r");
    await expect.poll(() => page.locator(".panel-path").textContent()).toBe(`~ · ${after}`);
    // The panel says what the row says.
    const [panel, listed] = await sizes(page, after);
    expect(panel).toBe(listed);
  });

  it("after a rescan of the same folder", async () => {
    await row(page, ".npm").click();
    await expect.poll(() => page.locator(".panel-path").textContent()).toBe("~/.npm");
    npmCache("second");
    await page.getByRole("button", { name: "New scan" }).click();
    await page.getByRole("button", { name: "Scan", exact: true }).click();
    const now = formatSize(du(join(home, ".npm")));
    await expect.poll(() => sizes(page, ".npm")).toEqual([now, now]);
  });
});

describe("a short window", () => {
  it("shows every button of the panel and of its confirmation without scrolling", async () => {
    await page.setViewportSize({ width: 880, height: 600 });
    await row(page, ".npm").click();
    await page.locator(".panel .clean-action").waitFor();
    expect(await unreachable(page, ".panel button")).toEqual([]);
    await page.locator(".panel .clean-action").click();
    await page.locator(".panel .confirm").waitFor();
    for (const scheme of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      expect(await unreachable(page, ".panel button"), scheme).toEqual([]);
      expect((await page.locator(".panel button").allTextContents()).map((t) => t.trim())).toEqual([
        "Confirm",
        "Cancel",
        "Refresh",
        "Show in Files",
      ]);
      expect(await seriousA11y(page), scheme).toEqual([]);
      await shot(page, `panel-confirm-880x600-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: "light" });
    await page.getByRole("button", { name: "Cancel" }).click();
  });
});
