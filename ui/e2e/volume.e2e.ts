// A home that is a whole btrfs volume of its own, loop-mounted (needs root): the explore screen
// tells the space the scan did not see and that blocks may be shared, the panel says what that
// means for a clean, and a scan of a folder inside the volume tells no unseen space. Scanned by
// an unprivileged user, with a folder closed to it and two cleans made, every figure the header
// and the status line can show is there at once: at 880 px nothing is cut or overlaps.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatSize } from "../src/format";
import {
  AS_NOBODY,
  MiB,
  blob,
  launchChromium,
  layoutFaults,
  shot,
  startServer,
  text,
  type Server,
} from "./support";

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

/** Runs a program in `cwd` as the user the second server runs as, whose home is `home`. */
const asUser = (cwd: string, program: string, ...args: string[]) => {
  const [p, ...rest] = [...AS_NOBODY, program, ...args];
  // Nothing of the test runner's own environment (npm's settings among it) reaches the tool.
  const env = { HOME: home, PATH: "/usr/local/bin:/usr/bin:/bin" };
  return execFileSync(p, rest, { cwd, env, stdio: "pipe" });
};

describe.skipIf(!mounted || AS_NOBODY.length === 0)("every figure at once, at 880 px", () => {
  let user: Server | undefined;
  let narrow: Page;

  beforeAll(async () => {
    // The home is the user's own, with a folder closed even to them, a Python build output in the
    // project and an npm cache that npm itself filled.
    run("chown", "-R", "nobody:nogroup", home);
    chmodSync(base, 0o755);
    text(join(home, "project/tool.py"), "print('hi')\n");
    run("chown", "nobody:nogroup", join(home, "project/tool.py"));
    asUser(home, "python3", "-m", "compileall", "-q", join(home, "project"));
    text(join(home, "pkg/package.json"), '{ "name": "tiny", "version": "1.0.0" }\n');
    text(join(home, "pkg/index.js"), "module.exports = 1;\n");
    run("chown", "-R", "nobody:nogroup", join(home, "pkg"));
    asUser(join(home, "pkg"), "npm", "pack", "--silent", "--pack-destination", home);
    asUser(home, "npm", "cache", "add", join(home, "tiny-1.0.0.tgz"));
    mkdirSync(join(home, "closed/inside"), { recursive: true });
    run("chown", "-R", "nobody:nogroup", join(home, "closed"));
    chmodSync(join(home, "closed"), 0);
    user = await startServer(home, undefined, AS_NOBODY);
    const context = await browser!.newContext({
      viewport: { width: 880, height: 600 },
      colorScheme: "light",
      locale: "en-US",
    });
    narrow = await context.newPage();
    await narrow.goto(user.url);
  });

  afterAll(async () => {
    await user?.stop();
    if (existsSync(join(home, "closed"))) chmodSync(join(home, "closed"), 0o755);
  });

  /** Cleans the row named `name` of the home's list, as the user does, and waits for `toast`. */
  async function clean(name: string, toast: RegExp): Promise<void> {
    await narrow.locator(".list .row", { hasText: name }).first().click();
    await narrow.locator(".panel .clean-action").click();
    await narrow.getByRole("button", { name: "Confirm" }).click();
    await expect.poll(() => narrow.locator(".toast-text").textContent()).toMatch(toast);
  }

  it("fits the header and the status line, nothing cut or overlapping, in both schemes", async () => {
    await narrow.locator(".path-row input").fill(home);
    await narrow.getByRole("button", { name: "Scan", exact: true }).click();
    await narrow.locator(".explore .list .row").first().waitFor();
    // One clean to the Trash, one by the owner's own command, which frees its bytes at once.
    await clean(".cache", /moved to Trash/);
    await clean(".npm", /^Freed \d+ [KMG]?B · ran npm cache clean --force/);
    const figures = [
      ".scan-time",
      ".unread-note",
      ".unseen",
      ".shared-blocks",
      ".freed-badge",
      ".trashed-badge",
      ".free-button",
      ".disk-space",
      ".toast",
    ];
    for (const f of figures)
      await expect.poll(() => narrow.locator(f).count(), { message: f }).toBe(1);
    expect(await narrow.locator(".unread-note").textContent()).toBe("1 place could not be read");
    expect(await narrow.locator(".freed-badge").textContent()).toMatch(/^✦ \d+ [KMG]?B freed$/);
    // Whatever of the free space's line gives way, its whole text is the line's title.
    const line = narrow.locator(".disk-space");
    expect(await line.getAttribute("title")).toBe(
      (await line.locator(".disk-text").textContent())!,
    );
    for (const scheme of ["light", "dark"] as const) {
      await narrow.emulateMedia({ colorScheme: scheme });
      const header = await layoutFaults(
        narrow,
        ".explore > header .brand, .crumbs, .header-right > *, .disk-bar, .disk-free, .disk-takes",
      );
      const status = await layoutFaults(narrow, ".status-line .session > *, .toast, .toast-text");
      expect([...header, ...status], scheme).toEqual([]);
      // The free space itself is never cut.
      expect(
        await narrow.locator(".disk-free").evaluate((e) => e.scrollWidth <= e.clientWidth),
      ).toBe(true);
      await shot(narrow, `every-figure-880-${scheme}`);
    }
    await narrow.emulateMedia({ colorScheme: "light" });
  });

  it("starts a scan of another folder without the figures of the cleans made before", async () => {
    await narrow.getByRole("button", { name: "New scan" }).click();
    await narrow.locator(".path-row input").fill(join(home, "project"));
    await narrow.getByRole("button", { name: "Scan", exact: true }).click();
    await expect.poll(() => narrow.locator(".crumb.current").textContent()).toBe("project");
    expect(await narrow.locator(".freed-badge, .trashed-badge").count()).toBe(0);
  });
});
