// Undo of a move to the Trash against the real back end, on a home that python3 -m compileall
// filled: the toast's Undo puts a cleaned __pycache__ back byte for byte, refuses without moving
// anything when compileall made the folder again meanwhile, and "Undo all" after "Clean all
// safe" puts back every item the batch moved. Each compares a listing of every path, mode, size
// and inode of the home before and after.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  lstatSync,
  mkdirSync,
  readFileSync,
  readlinkSync,
  mkdtempSync,
  readdirSync,
  rmSync,
} from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  CONTEXT,
  MiB,
  blob,
  launchChromium,
  shot,
  startServer,
  text,
  type Server,
} from "./support";

/** Two projects whose byte code python3 -m compileall wrote, and previews in the cache. */
function fillHome(): void {
  for (const project of ["alpha", "beta"]) {
    for (let i = 0; i < 6; i++)
      text(join(home, "code", project, `mod${i}.py`), `VALUE = ${i}\n${"x = 1\n".repeat(400 * i)}`);
    execFileSync("python3", ["-m", "compileall", "-q", join(home, "code", project)]);
  }
  blob(join(home, ".cache/thumbnails/large/a.png"), 2 * MiB);
  blob(join(home, "Documents/report.pdf"), 5 * MiB);
  // As a desktop session leaves it; the Trash in it is made by the first move.
  mkdirSync(join(home, ".local/share"), { recursive: true });
}

const base = mkdtempSync(join(process.env.KESTRIN_E2E_TMP ?? "/var/tmp", "kestrin-undo-"));
const home = join(base, "home");
const trash = join(home, ".local/share/Trash");
const cacheOf = (project: string) => join(home, "code", project, "__pycache__");

/** A file's content as a digest; a link's target. */
const digest = (path: string, file: boolean) =>
  file ? createHash("sha256").update(readFileSync(path)).digest("hex") : readlinkSync(path);

/**
 * Every path under `root` with its kind, mode, inode and (for files) size and content, the Trash left out:
 * what the user owns, as a restore must leave it. A folder's own size is the filesystem's
 * bookkeeping, not its content, and is left out.
 */
function listing(root = home): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (path === trash) continue;
      const st = lstatSync(path);
      const size = st.isDirectory() ? "" : ` ${st.size} ${digest(path, st.isFile())}`;
      out.push(`${path.slice(root.length)} ${st.mode.toString(8)} ${st.ino}${size}`);
      if (st.isDirectory()) walk(path);
    }
  };
  walk(root);
  return out;
}

/** What the Trash holds: the names in files/ and info/. */
const inTrash = () =>
  ["files", "info"].flatMap((part) => {
    try {
      return readdirSync(join(trash, part)).map((n) => `${part}/${n}`);
    } catch {
      return [];
    }
  });

let server: Server;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  fillHome();
  server = await startServer(home);
  browser = await launchChromium();
  page = await (await browser.newContext(CONTEXT)).newPage();
  await page.goto(server.url);
  await page.locator(".path-row input").fill(home);
  await page.getByRole("button", { name: "Scan", exact: true }).click();
  await page.locator(".explore .disk-space").waitFor();
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  rmSync(base, { recursive: true, force: true });
});

const toastText = () => page.locator(".toast-text").textContent();

/** Cleans `path` from "What can I free?" through the panel, to the toast of its move. */
async function cleanFromFree(path: string): Promise<void> {
  if (!(await page.locator(".free").count())) await page.locator(".free-button").click();
  await page.locator(`.free-row[data-path="${path}"]`).click();
  await page.getByRole("button", { name: /^✦ Clean safely/ }).click();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect.poll(toastText).toMatch(/moved to Trash/);
}

describe("undo of a move to the Trash", () => {
  it("puts a cleaned item back byte for byte from the toast, by keyboard", async () => {
    const before = listing();
    await cleanFromFree(cacheOf("alpha"));
    expect(listing()).not.toEqual(before);
    const undo = page.locator(".toast-action");
    expect(await undo.textContent()).toBe("Undo");
    // Held by the pointer while the screenshots are taken, in both schemes.
    await page.locator(".toast").hover();
    await shot(page, "undo-toast-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "undo-toast-dark");
    await page.emulateMedia({ colorScheme: "light" });
    await page.mouse.move(0, 0);

    await undo.focus();
    await page.keyboard.press("Enter");
    await expect.poll(toastText).toBe("Put back __pycache__");
    expect(listing()).toEqual(before);
    expect(inTrash()).toEqual([]);
    // The map shows it again, and nothing waits in the Trash.
    await expect
      .poll(() => page.locator(`.free-row[data-path="${cacheOf("alpha")}"]`).count())
      .toBe(1);
    expect(await page.locator(".trashed-badge").count()).toBe(0);
  });

  it("refuses when the place was taken meanwhile, and moves nothing", async () => {
    await cleanFromFree(cacheOf("alpha"));
    // The next run writes the byte code again where the cleaned folder was.
    execFileSync("python3", ["-m", "compileall", "-q", join(home, "code/alpha")]);
    const before = listing();
    const held = inTrash();
    expect(held).toEqual(["files/__pycache__", "info/__pycache__.trashinfo"]);
    await page.locator(".toast-action").click();
    await expect
      .poll(toastText)
      .toBe(`Something else is at ${cacheOf("alpha")} now. Nothing was moved.`);
    expect(listing()).toEqual(before);
    expect(inTrash()).toEqual(held);
  });

  it("puts back every item that Clean all safe moved to the Trash", async () => {
    const before = listing();
    const held = inTrash();
    await page.locator(".free-all").click();
    await page.getByRole("button", { name: "Clean all", exact: true }).click();
    await page.locator(".batch-undo").waitFor();
    const note = await page.locator(".undo-note").textContent();
    expect(note).toMatch(/^Undo all puts back the \d+ items moved to the Trash\.$/);
    expect(listing()).not.toEqual(before);
    await shot(page, "undo-all-offered-light");

    await page.locator(".batch-undo").click();
    await page.locator(".undo-headline").waitFor();
    expect(await page.locator(".undo-headline").textContent()).toMatch(
      /^Put back all \d+ items from the Trash$/,
    );
    expect(await page.locator(".undo-failures").count()).toBe(0);
    // Each row it put back says so, no longer "Moved to Trash".
    await expect
      .poll(() => page.locator(".free-mark").allTextContents())
      .toEqual(["Put back", "Put back"]);
    await shot(page, "undo-all-done-light");
    expect(listing()).toEqual(before);
    expect(inTrash()).toEqual(held);
  });
});
