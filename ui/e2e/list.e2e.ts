// The item list in real Chromium against the real `kestrin serve`: its column headers sort it by
// each column, the search finds a folder three levels down and opens it in the map, the filters
// combine and a clean from a filtered list says it takes whole items, all by keyboard alone too.
// The folder scanned is made by real tools (git, python3, touch) and dated with touch.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatSize } from "../src/format";
import { WHOLE_ITEMS } from "../src/listing";
import { tildePath } from "../src/paths";
import {
  MiB,
  blob,
  du,
  launchChromium,
  makeFixtureHome,
  seriousA11y,
  shot,
  startServer,
  type FixtureHome,
  type Server,
} from "./support";

const run = (program: string, ...args: string[]) =>
  execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

const DAY = 86_400;
const now = Math.floor(Date.now() / 1000);
/** Dates everything at and below `path` `days` days ago, links themselves. */
const age = (path: string, days: number) =>
  run("find", path, "-exec", "touch", "-h", "-d", `@${now - days * DAY}`, "{}", "+");

let fixture: FixtureHome;
let work: string;
let server: Server;
let browser: Browser;
let page: Page;

/**
 * ~/work: a git project touched days ago, a virtual environment and a Python byte-code cache made
 * by python3, a disk image and an archive three levels deep, each of another age, and the module
 * that python3 compiled, which stands as one "1 file" row with no time of its own.
 */
function makeWork(home: string): string {
  const at = (p: string) => join(home, "work", p);
  run("git", "init", "-q", at("site"));
  writeFileSync(at("site/index.html"), "<h1>hi</h1>\n");
  run("git", "-C", at("site"), "add", ".");
  run("git", "-C", at("site"), "-c", "user.name=T", "-c", "user.email=t@e", "commit", "-qm", "a");
  run("python3", "-m", "venv", "--without-pip", at(".venv"));
  writeFileSync(at("tool.py"), "X = 1\n");
  run("python3", "-m", "compileall", "-q", at("tool.py"));
  blob(at("disk.iso"), 110 * MiB);
  blob(at("archive/2016/photos/beach.jpg"), 20 * MiB);
  age(at("site"), 5);
  age(at(".venv"), 4 * 365);
  age(at("__pycache__"), 400);
  age(at("disk.iso"), 2 * 365);
  age(at("archive"), 9 * 365);
  return join(home, "work");
}

const rowNames = () =>
  page.$$eval(".list .options .row", (els) =>
    els.map((r) => r.querySelector(".row-name")!.firstChild!.textContent!),
  );
const sortState = () =>
  page.$$eval('.list-head [role="columnheader"]', (els) =>
    els.map((e) => [e.textContent!.replace(/[▲▼]/, ""), e.getAttribute("aria-sort")]),
  );
const note = () => page.locator(".list .filter-note p").textContent();
const focused = () =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    return e?.getAttribute("aria-label") ?? e?.textContent ?? null;
  });
async function expectAccessible(screen: string): Promise<void> {
  expect(await seriousA11y(page), `axe-core on ${screen}`).toEqual([]);
}

beforeAll(async () => {
  fixture = makeFixtureHome();
  work = makeWork(fixture.home);
  server = await startServer(fixture.home);
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 1100, height: 760 },
    colorScheme: "light",
    locale: "en-US",
    timezoneId: "UTC",
  });
  // Counts what the pointer does, so the keyboard-only pass can prove it used none of it.
  await context.addInitScript(() => {
    const w = window as unknown as { __pointer: number };
    w.__pointer = 0;
    for (const type of ["pointerdown", "pointerup", "mousedown", "wheel"])
      window.addEventListener(type, () => w.__pointer++, true);
  });
  page = await context.newPage();
  await page.goto(server.url);
  await page.locator(".path-row input").fill(work);
  await page.getByRole("button", { name: "Scan", exact: true }).click();
  await page.locator(".list .options .row").first().waitFor();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  fixture?.remove();
});

describe("the item list", () => {
  it("sorts by each column, both ways, from its headers", async () => {
    // The disk's own figures: du for sizes (the files shown together hold what the items leave
    // of the folder, its own blocks with them), the ages given with touch.
    const items = ["disk.iso", "archive", "site", ".venv", "__pycache__"];
    const size = new Map(items.map((n) => [n, du(join(work, n))]));
    size.set("1 file", du(work) - items.reduce((sum, n) => sum + size.get(n)!, 0));
    // Equal sizes keep the map's order, whichever way.
    const bySize = [...size.keys()].sort((a, b) => size.get(b)! - size.get(a)!);
    const shown = await rowNames();
    expect(new Set(shown)).toEqual(new Set(bySize));
    for (let i = 1; i < shown.length; i++)
      expect(size.get(shown[i - 1])! >= size.get(shown[i])!, shown.join()).toBe(true);
    const ascending = [...shown].sort((a, b) => size.get(a)! - size.get(b)!);

    expect(await sortState()).toEqual([
      ["Name", "none"],
      ["Size", "descending"],
      ["Share", "none"],
      ["Last touched", "none"],
    ]);
    const cases: Array<[string, string, string[]]> = [
      ["Name", "ascending", ["__pycache__", ".venv", "1 file", "archive", "disk.iso", "site"]],
      ["Name", "descending", ["site", "disk.iso", "archive", "1 file", ".venv", "__pycache__"]],
      ["Size", "descending", shown],
      ["Size", "ascending", ascending],
      ["Share", "descending", shown],
      // The longest untouched first; the files shown together have no time and go last.
      [
        "Last touched",
        "ascending",
        ["archive", ".venv", "disk.iso", "__pycache__", "site", "1 file"],
      ],
      [
        "Last touched",
        "descending",
        ["site", "__pycache__", "disk.iso", ".venv", "archive", "1 file"],
      ],
    ];
    for (const [column, direction, names] of cases) {
      const header = page.locator('.list-head [role="columnheader"]', { hasText: column });
      if ((await header.getAttribute("aria-sort")) === direction) continue;
      await header.getByRole("button").click();
      if ((await header.getAttribute("aria-sort")) !== direction)
        await header.getByRole("button").click();
      expect(await header.getAttribute("aria-sort"), column).toBe(direction);
      expect(await rowNames(), `${column} ${direction}`).toEqual(names);
    }
    const touched = await page.$$eval(".list .options .row-touched", (els) =>
      els.map((e) => e.textContent),
    );
    expect(touched).toEqual([
      "5 days ago",
      "13 months ago",
      "2 years ago",
      "4 years ago",
      "9 years ago",
      "",
    ]);
    await shot(page, "list-sorted-light");
  });

  it("finds a folder three levels down by name and opens it in the map", async () => {
    await page.locator("body").press("/");
    await page.keyboard.type("PHOT");
    const found = page.locator(".found-row");
    await expect.poll(() => found.count()).toBe(1);
    expect(await found.locator(".found-path").textContent()).toBe(
      tildePath(join(work, "archive/2016/photos"), fixture.home),
    );
    expect(await found.locator(".row-size").textContent()).toBe(
      formatSize(du(join(work, "archive/2016/photos"))),
    );
    expect(await page.locator(".search-line").textContent()).toBe("1 folder named like “PHOT”");
    await shot(page, "list-search-light");
    await expectAccessible("the list with a search's matches");
    await found.click();
    await expect.poll(() => page.locator(".crumb.current").textContent()).toBe("photos");
    expect(await rowNames()).toEqual(["1 file"]);
    expect(await page.locator('[aria-label^="Disk map of photos, "]').count()).toBe(1);
    // Nothing is left of the search once it has opened a folder.
    expect(await page.locator(".search-field").inputValue()).toBe("");
    expect(await page.locator(".found-row").count()).toBe(0);
    await page.locator(".crumb", { hasText: "work" }).click();
    await expect.poll(() => page.locator(".crumb.current").textContent()).toBe("work");
  });

  it("combines the filters, and a clean from a filtered list says it takes whole items", async () => {
    const cases: Array<[string, string, string, string[]]> = [
      ["all", "0", "365", ["archive", ".venv", "disk.iso", "__pycache__"]],
      ["safe", "0", "365", ["__pycache__"]],
      ["all", "10000000", "365", ["archive", "disk.iso"]],
      ["caution", "0", "1095", [".venv"]],
      ["caution", "10000000", "0", []],
      ["all", "0", "0", ["archive", ".venv", "disk.iso", "__pycache__", "site", "1 file"]],
    ];
    for (const [tier, size, days, names] of cases) {
      await page.getByLabel("Tier").selectOption(tier);
      await page.getByLabel("Size").selectOption(size);
      await page.getByLabel("Age").selectOption(days);
      const what = `${tier} ${size} ${days}`;
      // In the order the earlier steps left: the set is what the filters choose.
      await expect
        .poll(async () => (await rowNames()).sort(), { message: what })
        .toEqual([...names].sort());
      if (tier === "all" && size === "0" && days === "0") {
        expect(await page.locator(".list .filter-note").count(), what).toBe(0);
      } else {
        expect(await note(), what).toBe(`${names.length} of 6 shown. ${WHOLE_ITEMS}`);
      }
    }
    await page.getByLabel("Tier").selectOption("safe");
    await page.locator(".list .row", { hasText: "__pycache__" }).click();
    await page.locator(".panel-actions > button.clean-action").click();
    await expect.poll(() => page.locator(".panel .filter-note").textContent()).toBe(WHOLE_ITEMS);
    await shot(page, "list-filtered-confirm-light");
    await expectAccessible("a filtered list's confirmation");
    await page.emulateMedia({ colorScheme: "dark" });
    await expectAccessible("a filtered list's confirmation, dark");
    await shot(page, "list-filtered-confirm-dark");
    await page.emulateMedia({ colorScheme: "light" });
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: "Clear filters" }).click();
    await expect.poll(() => page.locator(".list .filter-note").count()).toBe(0);
  });

  it("works by keyboard alone", async () => {
    const pointer = () =>
      page.evaluate(() => (window as unknown as { __pointer: number }).__pointer);
    await page.reload();
    await page.locator(".list .options .row").first().waitFor();
    const before = await pointer();
    // Ctrl+F, as "/", goes to the search; Enter opens the match under the arrows' attention.
    await page.keyboard.press("Control+f");
    expect(await focused()).toBe("Find a folder by name");
    await page.keyboard.type("2016");
    await expect.poll(() => page.locator(".found-row").count()).toBe(1);
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".crumb.current").textContent()).toBe("2016");
    // Back in the list (the focus moves there once the folder's view is drawn), the keys move
    // about the map as before.
    await expect.poll(focused).toMatch(/^photos, /);
    for (const above of ["archive", "work"]) {
      await page.keyboard.press("Backspace");
      await expect.poll(() => page.locator(".crumb.current").textContent()).toBe(above);
    }
    // Escape empties the search; "/" typed in the search field is text, not a shortcut.
    await page.keyboard.press("/");
    await page.keyboard.type("a/b");
    expect(await page.locator(".search-field").inputValue()).toBe("a/b");
    await page.keyboard.press("Escape");
    expect(await page.locator(".search-field").inputValue()).toBe("");
    // Tab reaches the filters and the headers; arrows choose, Enter and Space sort.
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Tier");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Size");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Age");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await expect.poll(rowNames).toEqual(["disk.iso", "archive", ".venv", "__pycache__"]);
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Clear filters");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Name");
    await page.keyboard.press("Enter");
    await expect.poll(rowNames).toEqual(["__pycache__", ".venv", "archive", "disk.iso"]);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Last touched");
    await page.keyboard.press(" ");
    await expect.poll(rowNames).toEqual(["archive", ".venv", "disk.iso", "__pycache__"]);
    // Then the rows, where the arrows move.
    await page.keyboard.press("Tab");
    expect(await focused()).toMatch(/^archive, /);
    await page.keyboard.press("ArrowDown");
    expect(await focused()).toMatch(
      /^\.venv, Python virtual environment, [\d.]+ KB, <?\d+%, 4 years ago, Caution, folder$/,
    );
    expect(await pointer()).toBe(before);
  });
});
