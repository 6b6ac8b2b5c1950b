// A home that is a whole btrfs volume of its own, loop-mounted (needs root): the explore header
// tells the space the scan did not see and that blocks may be shared, the panel says what that
// means for a clean, and a scan of a folder inside the volume tells no unseen space.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatSize } from "../src/format";
import { MiB, blob, launchChromium, shot, startServer, text, type Server } from "./support";

const run = (program: string, ...args: string[]) =>
  execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

/** Makes a btrfs image and mounts it at `home`; false where loop mounts are not allowed. */
function mountBtrfs(image: string, home: string): boolean {
  try {
    run("truncate", "-s", "512M", image);
    run("mkfs.btrfs", "-q", "-f", image);
    mkdirSync(home);
    run("mount", "-o", "loop", image, home);
    return true;
  } catch {
    return false;
  }
}

/** What real tools leave in a home: a git project with a virtual environment, a copy by reflink. */
function fillHome(home: string): void {
  const project = join(home, "project");
  run("git", "init", "-q", project);
  text(join(project, "README.md"), "# A project\n");
  run("git", "-C", project, "add", ".");
  run("git", "-C", project, "-c", "user.name=T", "-c", "user.email=t@e", "commit", "-qm", "first");
  run("python3", "-m", "venv", "--without-pip", join(project, ".venv"));
  blob(join(home, "Videos/holiday.mkv"), 160 * MiB);
  // The copy shares every block of its clip: the scan counts it, the volume does not.
  blob(join(home, "Videos/clip.mkv"), MiB);
  run("cp", "--reflink=always", join(home, "Videos/clip.mkv"), join(project, "clip.mkv"));
  blob(join(home, ".cache/thumbnails/large/a.png"), 3 * MiB);
}

const base = mkdtempSync(join(process.env.KESTRIN_E2E_TMP ?? "/var/tmp", "kestrin-volume-"));
const home = join(base, "home");
const mounted = process.getuid?.() === 0 && mountBtrfs(join(base, "btrfs.img"), home);
let server: Server | undefined;
let browser: Browser | undefined;
let page: Page;

beforeAll(async () => {
  if (!mounted) return;
  fillHome(home);
  run("sync");
  server = await startServer(home);
  browser = await launchChromium();
  const context = await browser.newContext({
    viewport: { width: 1280, height: 760 },
    colorScheme: "light",
    locale: "en-US",
  });
  page = await context.newPage();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (mounted) run("umount", "-l", home);
  rmSync(base, { recursive: true, force: true });
});

async function scan(path: string): Promise<void> {
  if (await page.locator(".explore").count())
    await page.getByRole("button", { name: "New scan" }).click();
  else await page.goto(server!.url);
  await page.locator(".path-row input").fill(path);
  await page.getByRole("button", { name: "Scan", exact: true }).click();
  await page.locator(".explore .disk-space").waitFor();
}

describe.skipIf(!mounted)("a home that is a btrfs volume of its own", () => {
  it("tells the space the scan did not see, and that a clean may free less", async () => {
    await scan(home);
    const used = Number(run("df", "-B1", "--output=used", home).split("\n")[1]);
    const scanned = Number(run("du", "-sxB1", home).split("\t")[0]);
    // A copy by reflink counts in the scan, not in the volume's use: never below nothing.
    await expect
      .poll(() => page.locator(".unseen").textContent())
      .toBe(`Not seen by this scan: ${formatSize(Math.max(0, used - scanned))}`);
    expect(await page.locator(".unseen").getAttribute("title")).toMatch(
      /^[\d,]+ bytes in use on this volume lie outside everything this scan counted: /,
    );
    expect(await page.locator(".shared-blocks").textContent()).toBe(
      "Shared blocks: a clean may free less",
    );

    await page.locator(".list .row", { hasText: ".cache" }).click();
    await expect
      .poll(() => page.locator(".panel-note").textContent())
      .toBe(
        "This volume can share blocks with snapshots or copies, so cleaning this may free less than its size.",
      );
    await shot(page, "volume-btrfs-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "volume-btrfs-dark");
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("tells no unseen space for a folder inside the volume, and still that blocks may be shared", async () => {
    await scan(join(home, "project"));
    await expect.poll(() => page.locator(".shared-blocks").count()).toBe(1);
    expect(await page.locator(".unseen").count()).toBe(0);
  });
});
