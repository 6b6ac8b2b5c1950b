// The welcome screen's volumes and the help overlay, in real Chromium against the real
// `kestrin serve`: "/" as df gives it (where "/" is a disk), a loop-mounted ext4 disk that
// appears in the list while the screen shows and is scanned by a click (where loop mounts are not
// allowed, the home's volume is, and stopped), F5 on the map, and the shortcuts' dialog by
// keyboard alone. axe-core on both; screenshots in both schemes. The tests run in order on one
// page.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { freeSpace } from "../src/format";
import {
  MiB,
  blob,
  launchChromium,
  seriousA11y,
  shot,
  startServer,
  testContext,
  text,
  type Server,
} from "./support";

const run = (program: string, ...args: string[]) =>
  execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

/** df's figures for the volume holding `path`: its size, what a user may still write, and Use%. */
function df(path: string): { total: number; free: number; percent: number } {
  const line = run("df", "-B1", "--output=size,avail,pcent", path).trim().split("\n")[1]!;
  const [total, free, percent] = line.trim().split(/\s+/);
  return { total: Number(total), free: Number(free), percent: Number.parseInt(percent!, 10) };
}

/**
 * Whether "/" is a filesystem on a disk here, which the welcome screen lists; in a chroot it is a
 * folder of another filesystem, in a container an overlay, and neither is a volume to pick.
 */
function rootIsADisk(): boolean {
  const disks = [
    "ext2",
    "ext3",
    "ext4",
    "xfs",
    "btrfs",
    "vfat",
    "exfat",
    "f2fs",
    "ntfs3",
    "fuseblk",
  ];
  const line = readFileSync("/proc/self/mountinfo", "utf8")
    .split("\n")
    .find((l) => l.split(" ")[4] === "/");
  const [fstype, source] = line?.split(" - ")[1]?.split(" ") ?? [];
  return disks.includes(fstype ?? "") && (source ?? "").startsWith("/dev/");
}

const base = mkdtempSync(join(process.env.KESTRIN_E2E_TMP ?? "/var/tmp", "kestrin-welcome-"));
const home = join(base, "home");
const disk = join(base, "disk");
let mounted = false;
let server: Server, browser: Browser, context: BrowserContext, page: Page;
const pageErrors: string[] = [];

const volumeButton = (point: string) =>
  page.locator(".volume-item").filter({ has: page.locator(".volume-point", { hasText: point }) });
const label = async (point: string) => (await volumeButton(point).getAttribute("aria-label")) ?? "";

beforeAll(async () => {
  // A home made by real tools: a git project, and a file of its own.
  const project = join(home, "project");
  run("git", "init", "-q", project);
  text(join(project, "README.md"), "# A project\n");
  blob(join(home, "Videos/clip.mkv"), 4 * MiB);
  mkdirSync(disk);
  server = await startServer(home);
  browser = await launchChromium();
  context = await testContext(browser);
  page = await context.newPage();
  page.on("pageerror", (e) => pageErrors.push(e.message));
  await page.goto(server.url);
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (mounted) run("umount", disk);
  rmSync(base, { recursive: true, force: true });
});

describe("the welcome screen's volumes", () => {
  it("lists / with df's figures, and a disk mounted while it shows", async () => {
    if (rootIsADisk()) {
      await volumeButton("/").first().waitFor();
      const root = volumeButton("/").filter({
        has: page.locator(".volume-point", { hasText: /^\/$/ }),
      });
      // Other programs write to the disk meanwhile: df is asked again until the page's last ask
      // and df's agree (the page asks every few seconds).
      await expect
        .poll(async () => {
          const d = df("/");
          const said = (await root.getAttribute("aria-label")) ?? "";
          return said.endsWith(`: ${freeSpace(d)}, ${d.percent}% used`) ? "agrees" : said;
        })
        .toBe("agrees");
      expect(await root.locator(".volume-free").textContent()).toBe(freeSpace(df("/")));
    }

    if (process.getuid?.() === 0) {
      try {
        run("truncate", "-s", "64M", join(base, "disk.img"));
        run("mkfs.ext4", "-q", "-F", join(base, "disk.img"));
        run("mount", "-o", "loop", join(base, "disk.img"), disk);
        mounted = true;
      } catch {
        mounted = false;
      }
    }
    if (mounted) {
      blob(join(disk, "backup/photos.tar"), 8 * MiB);
      run("sync");
      // Shown without a reload: the list is asked again while the screen shows.
      await volumeButton(disk).waitFor({ timeout: 15_000 });
      await expect.poll(() => label(disk)).toContain(`${freeSpace(df(disk))}`);
    }
    for (const colorScheme of ["dark", "light"] as const) {
      await page.emulateMedia({ colorScheme });
      expect(await seriousA11y(page), `axe-core on the welcome screen, ${colorScheme}`).toEqual([]);
      await shot(page, `welcome-volumes-${colorScheme}`);
    }
  });
});

describe("the help overlay", () => {
  it("opens by F1 (a ? typed into the field stays in it), keeps the focus and gives it back", async () => {
    const field = page.locator(".path-row input");
    await field.focus();
    const typed = await field.inputValue();
    await page.keyboard.press("?");
    expect(await field.inputValue()).toBe(`${typed}?`);
    expect(await page.getByRole("dialog").count()).toBe(0);
    await page.keyboard.press("Backspace");

    await page.keyboard.press("F1");
    const dialog = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await dialog.waitFor();
    const focusInside = () =>
      page.evaluate(
        () => document.querySelector(".help")?.contains(document.activeElement) ?? false,
      );
    await expect.poll(focusInside).toBe(true);
    for (const key of ["Tab", "Tab", "Shift+Tab", "/", "Delete"]) {
      await page.keyboard.press(key);
      expect(await focusInside(), `after ${key}`).toBe(true);
    }
    expect(await dialog.getByRole("definition").allTextContents()).toContain(
      "Scan the folder shown again",
    );
    for (const colorScheme of ["dark", "light"] as const) {
      await page.emulateMedia({ colorScheme });
      expect(await seriousA11y(page), `axe-core on the help, ${colorScheme}`).toEqual([]);
      await shot(page, `help-${colorScheme}`);
    }
    await page.keyboard.press("Escape");
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(
      "Folder to scan",
    );
    // "?" away from a field opens it too.
    await page.getByRole("button", { name: "Scan", exact: true }).focus();
    await page.keyboard.press("?");
    await dialog.waitFor();
    await page.keyboard.press("?");
    expect(await page.getByRole("dialog").count()).toBe(0);
  });
});

describe("a volume's button", () => {
  it("scans the volume from its mount point; F5 then scans the folder shown again", async () => {
    if (!mounted) {
      // No loop mounts here: the home's volume is scanned, and stopped at once.
      const point = run("findmnt", "-n", "-o", "TARGET", "-T", home).trim();
      await volumeButton(point).first().click();
      await page.getByRole("button", { name: "Stop scan" }).click();
      await page.locator(".welcome .path-row").waitFor();
      return;
    }
    await volumeButton(disk).click();
    await page.locator(".explore").waitFor();
    const info = await fetch(`${server.origin}/api/invoke/scan_info`, {
      method: "POST",
      headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "application/json" },
      body: "{}",
    }).then((r) => r.json() as Promise<{ ok: { root: string } }>);
    expect(info.ok.root).toBe(disk);
    await page.locator("body").click({ position: { x: 2, y: 2 } });
    await page.keyboard.press("F5");
    await expect
      .poll(() => page.locator(".toast-text").allTextContents())
      .toContainEqual(expect.stringMatching(/^Refreshed .*disk · now /));
    expect(pageErrors).toEqual([]);
  });
});
