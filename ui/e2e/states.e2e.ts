// Every state the page can show, in real Chromium against the real `kestrin serve`: axe-core on
// each screen in both schemes (start, an error, scanning, explore, the panel, the item menu, the
// confirmations, the "What can I free?" view and its "Clean all safe" question); the scanning
// screen's bytes and its bar against a whole volume's used space; the item menu by pointer and by
// keyboard; and every focus stop of the explore screen visible.
import { execFileSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatSize } from "../src/format";
import {
  CONTEXT,
  MiB,
  blob,
  holdScanFifo,
  launchChromium,
  makeFixtureHome,
  seriousA11y,
  shot,
  startServer,
  text,
  type FixtureHome,
  type Server,
} from "./support";

let fixture: FixtureHome;
let server: Server;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let keep = false;
const pageErrors: string[] = [];

const SIZES = [
  [1100, 760],
  [1440, 900],
  [880, 600],
] as const;

/** Screenshots of the page as it shows now at every size, in both schemes; back to 1100×760. */
async function shots(name: string): Promise<void> {
  for (const scheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await shot(page, `states-${name}-${width}x${height}-${scheme}`);
    }
  }
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.emulateMedia({ colorScheme: "light" });
}

/** axe-core's serious and critical findings on the screen shown now, in both schemes: none. */
async function expectAccessible(screen: string): Promise<void> {
  for (const scheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    expect(await seriousA11y(page), `axe-core on ${screen}, ${scheme}`).toEqual([]);
  }
  await page.emulateMedia({ colorScheme: "light" });
}

const focused = () =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    return {
      role: e?.getAttribute("role") ?? null,
      text: e?.textContent ?? null,
      path: e?.getAttribute("data-path") ?? null,
      tag: e?.tagName ?? null,
    };
  });
const crumbs = () => page.locator(".crumbs .crumb").allTextContents();
const row = (name: string) => page.locator(".list .row", { hasText: name }).first();
const menuItems = () => page.locator(".item-menu [role=menuitem]").allTextContents();
const panelPath = () => page.locator(".panel-path").textContent();

const SHM = "/dev/shm";
let shmFolder: string | null = null;

/** A whole volume to scan: /dev/shm with a file of this test's, where it is a mount, else "/". */
function wholeVolume(): string {
  try {
    execFileSync("findmnt", ["-n", SHM], { stdio: "ignore" });
  } catch {
    return "/";
  }
  shmFolder = mkdtempSync(join(SHM, "kestrin-e2e-"));
  blob(join(shmFolder, "data.bin"), 6 * MiB);
  return SHM;
}

async function scan(path: string, hold = false): Promise<void> {
  if (hold) execFileSync("mkfifo", [holdScanFifo(fixture.home)]);
  await page.locator(".path-row input").fill(path);
  await page.getByRole("button", { name: "Scan", exact: true }).click();
}

/** Lets a held scan end, and waits for its explore screen, or for the welcome screen. */
async function release(): Promise<void> {
  await writeFile(holdScanFifo(fixture.home), "go");
  execFileSync("rm", ["-f", holdScanFifo(fixture.home)]);
}

beforeAll(async () => {
  fixture = makeFixtureHome();
  // More safe places than the question before "Clean all safe" shows at once, made by Python:
  // its list scrolls.
  for (let i = 0; i < 9; i++) {
    const project = join(fixture.home, `Code/tool-${i}`);
    text(join(project, "tool.py"), `print(${i})\n`);
    execFileSync("python3", ["-m", "compileall", "-q", project]);
  }
  server = await startServer(fixture.home);
  browser = await launchChromium();
  context = await browser.newContext(CONTEXT);
  await context.grantPermissions(["clipboard-read", "clipboard-write"], {
    origin: server.origin,
  });
  page = await context.newPage();
  page.on("pageerror", (e) => pageErrors.push(e.message));
  page.on("console", (m) => {
    if (m.type() === "error") pageErrors.push(m.text());
  });
  await page.goto(server.url);
  await page.locator(".read-note").waitFor();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (shmFolder !== null) rmSync(shmFolder, { recursive: true, force: true });
  if (keep) console.error(`kept the fixture home at ${fixture.home}\nstderr:\n${server?.stderr()}`);
  else fixture?.remove();
});

describe("every state of the page", () => {
  it("shows the start screen and a scan's error with nothing serious for axe-core", async () => {
    try {
      await expectAccessible("the start screen");
      await scan(join(fixture.home, "no-such-folder"));
      await page.locator(".error").waitFor();
      await expectAccessible("the start screen with an error");
      await shots("error");
    } catch (e) {
      keep = true;
      throw e;
    }
  });

  it("shows the bytes found while scanning, and a bar against a whole volume's used space", async () => {
    try {
      // A whole volume: the bytes found go towards what df says it uses. /dev/shm (a small
      // one, with a file of this test's) where it is a filesystem of its own, else "/".
      const volume = wholeVolume();
      await scan(volume, true);
      await page.locator(".welcome-card.scanning").waitFor();
      const figures = page.locator(".scan-figures .big-count");
      await expect.poll(() => figures.nth(1).textContent()).not.toBe("0 B");
      expect(await page.locator(".scan-figures .sub").allTextContents()).toEqual([
        "items scanned",
        "found so far",
      ]);
      const used = Number(
        execFileSync("df", ["-B1", "--output=used", volume], { encoding: "utf8" }).split("\n")[1],
      );
      const bar = page.getByRole("progressbar", { name: "Scan progress" });
      await expect.poll(() => bar.getAttribute("class")).toBe("scan-bar");
      const label = await page.locator(".scan-bar-label").textContent();
      expect(label).toMatch(/^\d[\d.]* [KMG]?B of \d[\d.]* [KMG]?B in use on this volume$/);
      const percent = Number(await bar.getAttribute("aria-valuenow"));
      expect(percent).toBeGreaterThanOrEqual(0);
      expect(percent).toBeLessThanOrEqual(100);
      if (volume === SHM) {
        // Held after its walk, the small volume is all found: as du counts it, nearly all df uses.
        const found = Number(
          execFileSync("du", ["-sxB1", volume], { encoding: "utf8" }).split("\t")[0],
        );
        await expect.poll(() => figures.nth(1).textContent()).toBe(formatSize(found));
        expect(label).toBe(`${formatSize(found)} of ${formatSize(used)} in use on this volume`);
        expect(percent).toBeGreaterThanOrEqual(90);
      }
      expect(await bar.getAttribute("aria-valuetext")).toMatch(
        / items scanned, .* in use on this volume$/,
      );
      await expectAccessible("the scanning screen of a whole volume");
      await shots("scanning-volume");
      await page.getByRole("button", { name: "Stop scan" }).click();
      await release();
      await page.locator(".path-row input").waitFor();

      // The home is part of its volume: the bytes found, and no bar that would never fill.
      await scan(fixture.home, true);
      await page.locator(".welcome-card.scanning").waitFor();
      await expect.poll(() => figures.nth(1).textContent()).not.toBe("0 B");
      // Held after its walk: every byte is found, as du counts the home.
      const du = Number(
        execFileSync("du", ["-sxB1", fixture.home], { encoding: "utf8" }).split("\t")[0],
      );
      await expect.poll(() => figures.nth(1).textContent()).toBe(formatSize(du));
      await page.waitForTimeout(500); // the volume's answer is in by now
      expect(await page.locator(".scan-bar").count()).toBe(0);
      expect(await page.locator(".spinner").getAttribute("role")).toBe("progressbar");
      await expectAccessible("the scanning screen of a folder");
      await shots("scanning-folder");
      await release();
      await page.locator(".explore").waitFor();
      await expect.poll(crumbs).toEqual(["⌂ Home"]);
    } catch (e) {
      keep = true;
      throw e;
    }
  });

  it("keeps every focus stop of the explore screen in sight, the empty panel too", async () => {
    try {
      expect(await page.locator(".panel.empty").count()).toBe(1);
      await expectAccessible("the explore screen with an empty panel");
      await page.locator(".crumbs .crumb").first().focus();
      const unseen: string[] = [];
      const seen = new Set<string>();
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press("Tab");
        const stop = await page.evaluate(() => {
          const e = document.activeElement as HTMLElement | null;
          if (!e || e === document.body) return { name: "the page itself", visible: false };
          const box = e.getBoundingClientRect();
          const style = getComputedStyle(e);
          const name = `${e.tagName.toLowerCase()}.${e.className} "${(e.getAttribute("aria-label") ?? e.textContent ?? "").slice(0, 40)}"`;
          const visible =
            box.width > 0 &&
            box.height > 0 &&
            box.bottom > 0 &&
            box.right > 0 &&
            box.top < innerHeight &&
            box.left < innerWidth &&
            style.visibility !== "hidden" &&
            Number(style.opacity) > 0;
          return { name, visible };
        });
        // Past the last stop a browser's own bar takes the focus (the window goes round instead).
        if (stop.name === "the page itself") break;
        if (!stop.visible) unseen.push(stop.name);
        if (seen.has(stop.name)) break;
        seen.add(stop.name);
      }
      expect(unseen).toEqual([]);
    } catch (e) {
      keep = true;
      throw e;
    }
  });

  it("opens an item's own menu by a right click, by Shift+F10 and by the Menu key", async () => {
    try {
      // A right click on a folder's row: it is selected, and its menu offers what it can do.
      await row(".npm").click({ button: "right" });
      await page.locator(".item-menu").waitFor();
      await expect.poll(panelPath).toBe("~/.npm");
      await expect
        .poll(menuItems)
        .toEqual([
          "Open",
          "Show in Files",
          "Copy path",
          "Refresh",
          expect.stringMatching(/^✦ Clean safely · free /),
        ]);
      expect(await focused()).toMatchObject({ role: "menuitem", text: "Open" });
      expect(await page.getByRole("menu", { name: "Actions for .npm" }).count()).toBe(1);
      await expectAccessible("the item menu");
      // A new size closes the menu: opened again at each.
      for (const scheme of ["light", "dark"] as const) {
        await page.emulateMedia({ colorScheme: scheme });
        for (const [width, height] of SIZES) {
          await page.setViewportSize({ width, height });
          await row(".npm").click({ button: "right" });
          await expect.poll(menuItems).toHaveLength(5);
          await shot(page, `states-item-menu-${width}x${height}-${scheme}`);
          await page.keyboard.press("Escape");
        }
      }
      await page.setViewportSize({ width: 1100, height: 760 });
      await page.emulateMedia({ colorScheme: "light" });
      await row(".npm").click({ button: "right" });
      await expect.poll(menuItems).toHaveLength(5);
      // Escape closes it and gives the focus back to the row.
      await page.keyboard.press("Escape");
      expect(await page.locator(".item-menu").count()).toBe(0);
      expect(await focused()).toMatchObject({ role: "option", path: join(fixture.home, ".npm") });

      // Shift+F10 on the row with the focus; the arrows go round; "Copy path" copies.
      await page.keyboard.press("Shift+F10");
      await page.locator(".item-menu").waitFor();
      await page.keyboard.press("ArrowUp");
      expect((await focused()).text).toMatch(/^✦ Clean safely/);
      await page.keyboard.press("Home");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowDown");
      expect(await focused()).toMatchObject({ text: "Copy path" });
      await page.keyboard.press("Enter");
      expect(await page.locator(".item-menu").count()).toBe(0);
      await expect
        .poll(() => page.evaluate(() => navigator.clipboard.readText()))
        .toBe(join(fixture.home, ".npm"));
      expect(await focused()).toMatchObject({ role: "option", path: join(fixture.home, ".npm") });

      // The clean entry asks, as the panel's button does; nothing is cleaned without Confirm.
      await page.keyboard.press("ContextMenu");
      await page.locator(".item-menu").waitFor();
      await page.keyboard.press("End");
      await page.keyboard.press("Enter");
      await expect.poll(async () => (await focused()).text).toBe("Confirm");
      await page.getByRole("button", { name: "Cancel" }).click();

      // A file has no "Open" nor "Refresh"; a click elsewhere closes its menu.
      await row("disk-image.iso").click({ button: "right" });
      await expect.poll(menuItems).toEqual(["Show in Files", "Copy path", "Move to Trash…"]);
      await page.locator(".crumbs").click();
      expect(await page.locator(".item-menu").count()).toBe(0);

      // On the disk map: the Menu key opens the menu of the segment with the keyboard's focus;
      // "Open" shows that folder.
      const chart = page.getByRole("img", { name: /^Disk map of / });
      await row(".npm").click();
      await expect.poll(panelPath).toBe("~/.npm");
      await chart.focus();
      await page.keyboard.press("ContextMenu");
      await page.locator(".item-menu").waitFor();
      const name = ".npm";
      expect(await page.getByRole("menu", { name: `Actions for ${name}` }).count()).toBe(1);
      expect(await focused()).toMatchObject({ text: "Open" });
      await page.keyboard.press("Enter");
      await expect.poll(crumbs).toEqual(["⌂ Home", name]);
      await page.locator(".crumb", { hasText: "⌂ Home" }).click();
      await expect.poll(crumbs).toEqual(["⌂ Home"]);

      // A right click on a segment (the inner ring, just past twelve o'clock: the largest item)
      // opens its menu where the pointer is.
      const box = (await chart.boundingBox())!;
      const r = Math.min(box.width, box.height) / 2 - 8;
      const at = { x: box.x + box.width / 2 + 6, y: box.y + box.height / 2 - 0.55 * r };
      await page.mouse.click(at.x, at.y, { button: "right" });
      await page.locator(".item-menu").waitFor();
      const menu = (await page.locator(".item-menu").boundingBox())!;
      expect(Math.abs(menu.x - at.x)).toBeLessThan(2);
      expect(Math.abs(menu.y - at.y)).toBeLessThan(2);
      await page.keyboard.press("Escape");
      expect(await page.locator(".item-menu").count()).toBe(0);
    } catch (e) {
      keep = true;
      throw e;
    }
  });

  it("shows the panel and every confirmation with nothing serious for axe-core", async () => {
    try {
      await row(".npm").click();
      await expect.poll(panelPath).toBe("~/.npm");
      await expectAccessible("the panel");
      await page.getByRole("button", { name: /^✦ Clean safely/ }).click();
      await page.getByRole("button", { name: "Confirm" }).waitFor();
      await expectAccessible("the confirmation strip");
      await page.getByRole("button", { name: "Cancel" }).click();

      await row("disk-image.iso").click();
      await page.getByRole("button", { name: "Move to Trash…" }).click();
      await page.locator(".panel .confirm").waitFor();
      await expectAccessible("the question before a move to the Trash");
      await page.getByRole("button", { name: "Cancel" }).click();

      await page.locator(".free-button").click();
      await page.getByRole("heading", { name: "What can I free?" }).waitFor();
      await expectAccessible("the What can I free? view");
      await page.getByRole("button", { name: /^✦ Clean all safe · / }).click();
      const list = page.locator(".free-confirm-items");
      await list.waitFor();
      // The case is real: the list holds more than it shows.
      expect(
        await list.evaluate((e) => [e.children.length, e.scrollHeight > e.clientHeight]),
      ).toEqual([expect.any(Number), true]);
      await expectAccessible("the confirmation of Clean all safe");
      await shots("clean-all-question");
      await page.getByRole("button", { name: "Cancel" }).click();
      await page.keyboard.press("Escape");
    } catch (e) {
      keep = true;
      throw e;
    }
  });

  it("raised no script errors", () => {
    expect(pageErrors).toEqual([]);
  });
});
