// What the end-to-end tests share: a fixture home on a real disk, the real `kestrin serve`
// started on it, the back end's event stream as a second listener, Chromium, and screenshots.
import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import {
  chmodSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

const REPO = fileURLToPath(new URL("../..", import.meta.url));

export const KESTRIN = process.env.KESTRIN_BINARY ?? join(REPO, "build/kestrin");
export const ARTIFACTS = process.env.KESTRIN_E2E_ARTIFACTS ?? join(REPO, "tests/e2e/artifacts");
export const MiB = 1024 * 1024;

/** A file whose blocks are allocated (so it counts in allocated sizes) without writing them. */
export function blob(path: string, bytes: number): void {
  mkdirSync(dirname(path), { recursive: true });
  execFileSync("fallocate", ["-l", String(bytes), path]);
}

export function text(path: string, content: string, mode = 0o644): void {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, content);
  chmodSync(path, mode);
}

/** Allocated bytes below a path as du counts them: one file system, hard links at each link. */
export function du(path: string): number {
  return Number(execFileSync("du", ["-sxlB1", path], { encoding: "utf8" }).split("\t")[0]);
}

/** The entries of a folder that a scan lists: folders, and files of at least 100 MiB. */
export function listed(folder: string): string[] {
  return readdirSync(folder).filter((name) => {
    const s = statSync(join(folder, name), { throwIfNoEntry: false });
    return s !== undefined && (s.isDirectory() || s.size >= 100 * MiB);
  });
}

/**
 * What a scan shows of a folder's other entries, as one row: "N files" and their allocated bytes,
 * or null when every entry is listed.
 */
export function looseRow(folder: string): [string, number] | null {
  let count = 0;
  let bytes = 0;
  for (const name of readdirSync(folder)) {
    const s = lstatSync(join(folder, name), { throwIfNoEntry: false });
    if (s === undefined || s.isDirectory() || (s.isFile() && s.blocks * 512 >= 100 * MiB)) continue;
    count += 1;
    bytes += s.blocks * 512;
  }
  return count === 0 ? null : [`${count} ${count === 1 ? "file" : "files"}`, bytes];
}

/** A folder name too long for its row in the list. */
export const LONG_NAME =
  "a-folder-whose-name-is-much-too-long-to-fit-in-one-row-of-the-list-beside-its-size-and-share";

export interface FixtureHome {
  /** Holds the home and what the fake cleaner records; on the same disk as the home. */
  base: string;
  home: string;
  /** $XDG_DATA_HOME/Trash of the program under test. */
  trash: string;
  /** One line per argument the fake `yarn` cleaned with, then its PATH. */
  yarnRecord: string;
  /** While this file exists the fake `yarn` waits on a child `sleep` before it cleans. */
  yarnHold: string;
  /** The process id of that `sleep`, written once it runs. */
  yarnSleeper: string;
  remove(): void;
}

/**
 * A home on a real disk (the Trash refuses temporary-file mounts), with what a developer's home
 * holds: an npm cache, a JavaScript project with node_modules, a Rust target beside a Cargo.toml,
 * documents, a large disk image, app caches in ~/.cache, app settings in ~/.config, a stand-in
 * `npm` and a fake `yarn` in ~/.local/bin that plays Yarn's own cleanup and names its cache when
 * asked where it cleans (`yarn` is on none of the system's program folders, so it is the one
 * found). Holding the fake `yarn` leaves a clean running, with a child process of the cleaner that
 * stopping it must end too.
 */
export function makeFixtureHome(): FixtureHome {
  const root = process.env.KESTRIN_E2E_TMP ?? "/var/tmp";
  const base = mkdtempSync(join(root, "kestrin-e2e-"));
  const home = join(base, "home");
  const at = (p: string) => join(home, p);

  blob(at("disk-image.iso"), 110 * MiB);
  blob(at(".npm/_cacache/content-v2/sha512/3f/a1/9c0e"), 18 * MiB);
  blob(at(".npm/_cacache/content-v2/sha512/7b/02/41d7"), 9 * MiB);
  text(at(".npm/_cacache/index-v5/3f/a1/index"), "{}\n");
  text(at(".npm/_logs/debug-0.log"), "0 verbose cli npm\n");
  text(at("Projects/web/package.json"), '{ "name": "web" }\n');
  text(at("Projects/web/src/app.js"), "console.log('hi')\n");
  blob(at("Projects/web/node_modules/react-dom/cjs/react-dom.development.js"), 14 * MiB);
  for (let i = 0; i < 40; i++)
    text(at(`Projects/web/node_modules/pkg-${i}/index.js`), `module.exports = ${i};\n`);
  text(at("Projects/rusty/Cargo.toml"), '[package]\nname = "rusty"\n');
  text(at("Projects/rusty/src/main.rs"), "fn main() {}\n");
  text(at(`Projects/${LONG_NAME}/notes.txt`), "a folder whose name is longer than its row\n");
  blob(at("Projects/rusty/target/debug/rusty"), 22 * MiB);
  blob(at("Projects/rusty/target/debug/deps/librusty.rlib"), 3 * MiB);
  blob(at("Documents/report.pdf"), 5 * MiB);
  text(at("Documents/notes.txt"), "remember the milk\n");
  blob(at(".cache/yarn/v6/npm-node-22.0.0-4c1d.tgz"), 9 * MiB);
  blob(at(".cache/yarn/v6/npm-git-2.49.0-77ae.tgz"), 4 * MiB);
  blob(at(".cache/SomeApp/cache.db"), 6 * MiB);
  text(at(".cache/SomeApp/settings.json"), "{}\n");
  blob(at(".config/SomeEditor/state.db"), 3 * MiB);
  text(at(".config/SomeEditor/settings.json"), '{ "theme": "light" }\n');
  text(at(".config/git/config"), "[user]\n\tname = Test\n");
  mkdirSync(at(".local/share"), { recursive: true });
  mkdirSync(userBin(home));

  const yarnRecord = join(base, "yarn-record.txt");
  const yarnHold = join(base, "yarn-hold");
  const yarnSleeper = join(base, "yarn-sleeper.pid");
  text(
    at(".local/bin/yarn"),
    [
      "#!/bin/sh",
      `if [ "$1 $2" = "cache dir" ]; then echo '${at(".cache/yarn/v6")}'; exit 0; fi`,
      `for a in "$@"; do printf '%s\\n' "$a"; done > '${yarnRecord}'`,
      `printf 'PATH=%s\\n' "$PATH" >> '${yarnRecord}'`,
      `if [ -e '${yarnHold}' ]; then sleep 60 & echo $! > '${yarnSleeper}'; wait $!; fi`,
      `rm -rf '${at(".cache/yarn/v6")}'`,
      "",
    ].join("\n"),
    0o755,
  );

  // npm as the owner of ~/.npm, found here whether or not the machine's Node.js sits in a system
  // folder (nvm, volta and tarballs put it elsewhere). Only "Clean all safe" cleans ~/.npm: with
  // the machine's own npm when a system folder has one, else with this one, which fails, so that
  // ~/.npm goes to the Trash.
  text(
    at(".local/bin/npm"),
    "#!/bin/sh\necho 'the test home does not run npm' >&2\nexit 1\n",
    0o755,
  );

  return {
    base,
    home,
    trash: join(home, ".local/share/Trash"),
    yarnRecord,
    yarnHold,
    yarnSleeper,
    remove: () => rmSync(base, { recursive: true, force: true }),
  };
}

export interface Server {
  /** The address with the token, as printed. */
  url: string;
  origin: string;
  token: string;
  stderr(): string;
  stop(): Promise<void>;
}

/**
 * The program's environment: the test's own, with the home and XDG folders pointed at the
 * fixture, no display (browser mode needs none), and none of the npm_* variables that `npm run`
 * adds, which would steer any npm the program starts.
 */
function serverEnv(home: string): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (
      k.startsWith("npm_") ||
      ["DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"].includes(k)
    )
      continue;
    env[k] = v;
  }
  return {
    ...env,
    HOME: home,
    KESTRIN_TEST_HOLD_SCAN: holdScanFifo(home),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    // The history database beside the home, not in it: it grows after each scan, which would
    // change the sizes a test measures in the home.
    XDG_STATE_HOME: stateHome(home),
    // The system's folders, then one of the user's own beside the home, where no program is.
    PATH: `/usr/local/bin:/usr/bin:/bin:${userBin(home)}`,
  };
}

/** Where the program keeps its history database: beside the fixture home. */
export function stateHome(home: string): string {
  return join(dirname(home), "state");
}

/** A folder of the user's own on the server's PATH, beside the fixture home. */
export function userBin(home: string): string {
  return join(dirname(home), "user-bin");
}

/**
 * Where the test build of kestrin looks for a FIFO that holds a finished scan job until something
 * is written to it: beside the fixture home, made only by a test that holds a scan.
 */
export function holdScanFifo(home: string): string {
  return join(dirname(home), "hold-scan");
}

/**
 * Starts `kestrin serve` on a free port (or the program with other arguments that end in browser
 * mode, such as `view FILE` with no display) and reads its address from the first line it prints.
 */
export async function startServer(
  home: string,
  args: string[] = ["serve", "--port", "0"],
  /** A program that runs it as another user (`setpriv ...`), or none. */
  as: string[] = [],
): Promise<Server> {
  const [program, ...rest] = [...as, KESTRIN, ...args];
  const child: ChildProcess = spawn(program, rest, {
    env: serverEnv(home),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errText = "";
  child.stderr!.setEncoding("utf8").on("data", (d: string) => (errText += d));
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  const first = await new Promise<string>((done, fail) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(
      () => fail(new Error(`no address within 30 s; stderr:\n${errText}`)),
      30_000,
    );
    lines.once("line", (line) => {
      clearTimeout(timer);
      done(line);
    });
    child.once("exit", (code) =>
      fail(new Error(`kestrin serve ended (${code}) before printing; stderr:\n${errText}`)),
    );
  });
  const m = /^(http:\/\/127\.0\.0\.1:\d+)\/#token=([0-9a-f]{64})$/.exec(first);
  if (!m) throw new Error(`unexpected first line: ${first}`);
  return {
    url: first,
    origin: m[1],
    token: m[2],
    stderr: () => errText,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

export interface BackEndEvent {
  name: string;
  data: unknown;
}

/** A second listener on the program's event stream, so a test sees what the back end sent. */
export class EventLog {
  readonly events: BackEndEvent[] = [];
  private readonly abort = new AbortController();
  private readonly done: Promise<void>;

  constructor(server: Server) {
    this.done = this.read(server).catch(() => {});
  }

  private async read(server: Server): Promise<void> {
    const res = await fetch(`${server.origin}/api/events?token=${server.token}`, {
      signal: this.abort.signal,
    });
    const decoder = new TextDecoder();
    let buffer = "";
    const reader = res.body!.getReader();
    for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
      buffer += decoder.decode(chunk.value, { stream: true });
      let end: number;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        const record = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        let name = "";
        let data: unknown = null;
        for (const line of record.split("\n")) {
          if (line.startsWith("event: ")) name = line.slice(7);
          if (line.startsWith("data: ")) data = JSON.parse(line.slice(6));
        }
        if (name !== "") this.events.push({ name, data });
      }
    }
  }

  /** The first event with one of these names from event number `after` on. */
  async next(names: string | string[], after: number, timeoutMs = 30_000): Promise<BackEndEvent> {
    const wanted = typeof names === "string" ? [names] : names;
    const end = Date.now() + timeoutMs;
    for (;;) {
      const found = this.events.slice(after).find((e) => wanted.includes(e.name));
      if (found) return found;
      if (Date.now() > end) {
        throw new Error(
          `no ${wanted.join(" or ")} event within ${timeoutMs} ms: ${JSON.stringify(this.events.slice(after))}`,
        );
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  async close(): Promise<void> {
    this.abort.abort();
    await this.done;
  }
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // Containers often give /dev/shm only 64 MB, too little for the renderer.
      "--disable-dev-shm-usage",
    ],
  });
}

/** The browser context of the flows: 1100×760, light, numbers and dates as the tests write them. */
export const CONTEXT = {
  viewport: { width: 1100, height: 760 },
  colorScheme: "light",
  // Numbers and dates as the expectations write them, whatever the machine's settings.
  locale: "en-US",
  timezoneId: "UTC",
} as const;

/** A browser context as the tests look at the page (CONTEXT). */
export function testContext(browser: Browser): Promise<BrowserContext> {
  return browser.newContext(CONTEXT);
}

/** Saves a screenshot of the page as ARTIFACTS/<name>.png. */
export async function shot(page: Page, name: string): Promise<void> {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}

const AXE_SOURCE = readFileSync(
  createRequire(import.meta.url).resolve("axe-core/axe.min.js"),
  "utf8",
);

export interface A11yFinding {
  rule: string;
  impact: string;
  help: string;
  /** The elements concerned, as CSS selectors. */
  where: string[];
}

/**
 * What axe-core finds on the page as it shows now, of serious or critical impact. Each finding
 * names its rule and its elements, so a failure reads on its own.
 */
export async function seriousA11y(page: Page): Promise<A11yFinding[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(async () => {
    interface Result {
      id: string;
      impact: string | null;
      help: string;
      nodes: Array<{ target: unknown[] }>;
    }
    const axe = (window as unknown as { axe: { run(c: unknown, o: unknown): Promise<unknown> } })
      .axe;
    const report = (await axe.run(document, { resultTypes: ["violations"] })) as {
      violations: Result[];
    };
    return report.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => ({
        rule: v.id,
        impact: v.impact ?? "",
        help: v.help,
        where: v.nodes.map((n) => n.target.map(String).join(" ")),
      }));
  });
}

/** Runs a program as the unprivileged user `nobody` where the tests run as root. */
export const AS_NOBODY =
  process.getuid?.() === 0
    ? ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    : [];

/** What a check of laid-out elements found wrong, one line each; none when all is well. */
export async function layoutFaults(page: Page, selector: string): Promise<string[]> {
  return page.locator(selector).evaluateAll((els) => {
    const faults: string[] = [];
    const name = (e: Element) =>
      `${e.tagName.toLowerCase()}.${[...e.classList].join(".")} "${(e.textContent ?? "").trim().slice(0, 40)}"`;
    const boxes = els.map((e) => ({ e, r: e.getBoundingClientRect() }));
    for (const { e, r } of boxes) {
      if (r.width === 0 || r.height === 0) continue;
      if (
        r.left < -0.5 ||
        r.right > innerWidth + 0.5 ||
        r.top < -0.5 ||
        r.bottom > innerHeight + 0.5
      )
        faults.push(`${name(e)} leaves the window`);
      // Cut: its text needs more room than it has, and no title around it holds the whole.
      const text = (e.textContent ?? "").trim();
      const title = e.closest("[title]")?.getAttribute("title") ?? "";
      if (e.scrollWidth > e.clientWidth + 1 && !title.includes(text))
        faults.push(`${name(e)} is cut`);
    }
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const a = boxes[i].r;
        const b = boxes[j].r;
        if (boxes[i].e.contains(boxes[j].e) || boxes[j].e.contains(boxes[i].e)) continue;
        const apart =
          a.right <= b.left + 0.5 ||
          b.right <= a.left + 0.5 ||
          a.bottom <= b.top + 0.5 ||
          b.bottom <= a.top + 0.5;
        if (!apart) faults.push(`${name(boxes[i].e)} overlaps ${name(boxes[j].e)}`);
      }
    }
    return faults;
  });
}

/**
 * The buttons matched by `selector` that cannot be pressed where they are: out of the window, or
 * covered at their centre by something else. The page itself must not scroll either.
 */
export async function unreachable(page: Page, selector: string): Promise<string[]> {
  return page.locator(selector).evaluateAll((els) => {
    const out: string[] = [];
    const doc = document.scrollingElement!;
    if (doc.scrollHeight > innerHeight + 1) out.push(`the page scrolls (${doc.scrollHeight} px)`);
    for (const e of els) {
      const r = e.getBoundingClientRect();
      const text = (e.textContent ?? "").trim();
      if (r.top < 0 || r.bottom > innerHeight || r.left < 0 || r.right > innerWidth) {
        out.push(`"${text}" is out of sight`);
        continue;
      }
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (top === null || !e.contains(top)) out.push(`"${text}" is covered`);
    }
    return out;
  });
}
