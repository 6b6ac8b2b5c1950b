import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Api } from "../src/api";
import type { EventHandler } from "../src/bridge";
import { GROWTH_TOP, HISTORY_OFF, Page, type FlagStorage } from "../src/page";
import { formatSize } from "../src/format";
import {
  batchFailures,
  batchHeadline,
  batchSizes,
  cleanAllLabel,
  totalsLine,
  type Batch,
  type BatchOutcome,
} from "../src/freeing";
import type { SubNode } from "../src/types";
import { undoAllHeadline, undoAllNote } from "../src/undoing";
import { explanation, freeItem, node, reclaimableOf } from "./fixtures";

const HOME = "/home/u";

/** An Api whose every command answers from `answers` (a value, or an Error to reject with its message). */
function fakeApi(answers: Partial<Record<keyof Api, unknown>> = {}) {
  const calls: Array<[string, unknown[]]> = [];
  const reply =
    (name: keyof Api) =>
    (...args: unknown[]) => {
      calls.push([name, args]);
      const a = name in answers ? answers[name] : null;
      const v = typeof a === "function" ? a(...args) : a;
      return v instanceof Error ? Promise.reject(v.message) : Promise.resolve(v);
    };
  const names: Array<keyof Api> = [
    "homeDir",
    "ruleCount",
    "platform",
    "fdaStatus",
    "diskStats",
    "startScan",
    "cancelScan",
    "subtree",
    "explain",
    "clean",
    "cleanToTrash",
    "cancelClean",
    "restore",
    "reveal",
    "openFullDiskAccess",
    "scanInfo",
    "refreshPath",
    "listFolders",
    "pickFolder",
    "reclaimable",
    "history",
    "compare",
    "growth",
    "forgetHistory",
    "volumes",
  ];
  const api = Object.fromEntries(names.map((n) => [n, reply(n)])) as unknown as Api;
  return {
    api,
    calls,
    answers,
    called: (name: string) => calls.filter(([n]) => n === name).map(([, a]) => a),
  };
}

function memoryStorage(
  initial: Record<string, string> = {},
): FlagStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}

/** Lets pending promise callbacks run (timers are fake). */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("start-up", () => {
  // [case, platform answer, fda_status answer, stored flags, screen, platform kept, access kept]
  // Only macOS has the permission: elsewhere fda_status is never asked and access counts granted.
  it.each([
    ["macOS, access granted", "macos", true, {}, "welcome", "macos", true],
    ["macOS, access missing, never skipped", "macos", false, {}, "onboard", "macos", false],
    [
      "macOS, access missing, skipped before",
      "macos",
      false,
      { "fda-skip": "1" },
      "welcome",
      "macos",
      false,
    ],
    [
      "macOS, flag holds something else",
      "macos",
      false,
      { "fda-skip": "yes" },
      "onboard",
      "macos",
      false,
    ],
    ["macOS, fda_status failed", "macos", new Error("x"), {}, "welcome", "macos", null],
    ["Linux", "linux", true, {}, "welcome", "linux", true],
    // A false answer would never reach the page: it is not asked.
    ["Linux, access answered false", "linux", false, {}, "welcome", "linux", true],
    ["an unknown system counts as Linux", "windows", false, {}, "welcome", "linux", true],
    ["platform failed", new Error("unknown command platform"), false, {}, "welcome", null, null],
  ])("%s → %s", async (_, platform, granted, stored, screen, kept, access) => {
    const fake = fakeApi({ homeDir: HOME, ruleCount: 99, platform, fdaStatus: granted });
    const page = new Page(fake.api, memoryStorage(stored));
    expect(page.state).toMatchObject({ screen: "welcome", platform: null });
    page.start();
    await settle();
    expect(page.state).toMatchObject({
      screen,
      homePath: HOME,
      scanPath: HOME,
      rulesLoaded: 99,
      fdaGranted: access,
      platform: kept,
    });
    expect(fake.called("fdaStatus")).toEqual(kept === "macos" ? [[]] : []);
  });

  it("asks for access on macOS only once platform answers, then opens onboarding", async () => {
    let answer: (p: string) => void = () => {};
    const late = new Promise<string>((resolve) => (answer = resolve));
    const fake = fakeApi({ platform: () => late, fdaStatus: false });
    const page = new Page(fake.api, null);
    page.start();
    await settle();
    expect(page.state).toMatchObject({ screen: "welcome", platform: null, fdaGranted: null });
    expect(fake.called("fdaStatus")).toEqual([]);
    answer("macos");
    await settle();
    expect(page.state).toMatchObject({ screen: "onboard", platform: "macos", fdaGranted: false });
  });

  it("keeps the defaults when the start-up calls fail", async () => {
    const { api } = fakeApi({
      homeDir: new Error("x"),
      ruleCount: new Error("x"),
      platform: new Error("x"),
      fdaStatus: new Error("x"),
    });
    const page = new Page(api, null);
    page.start();
    await settle();
    expect(page.state).toMatchObject({
      screen: "welcome",
      homePath: "",
      rulesLoaded: 0,
      fdaGranted: null,
      platform: null,
    });
  });

  it("re-checks access on focus without changing the screen", async () => {
    const fake = fakeApi({ platform: "macos", fdaStatus: false });
    const page = new Page(fake.api, memoryStorage({ "fda-skip": "1" }));
    page.start();
    await settle();
    fake.answers.fdaStatus = true;
    page.access.recheck();
    await settle();
    expect(page.state).toMatchObject({ fdaGranted: true, screen: "welcome" });
    fake.answers.fdaStatus = false;
    page.access.recheck();
    await settle();
    expect(page.state).toMatchObject({ fdaGranted: false, screen: "welcome" });
  });

  // [platform answer, listens for the window's focus]
  it.each([
    ["macos", true],
    ["linux", false],
    ["windows", false],
    [new Error("unknown command platform"), false],
  ])("on %s, listens for the window's focus: %s", async (platform, listens) => {
    const fake = fakeApi({ platform, fdaStatus: false });
    const page = new Page(fake.api, memoryStorage({ "fda-skip": "1" }));
    const listeners = new Set<() => void>();
    page.start();
    const stop = page.access.recheckOnFocus((fn) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    });
    await settle();
    expect(listeners.size).toBe(listens ? 1 : 0);
    fake.answers.fdaStatus = true;
    listeners.forEach((fn) => fn());
    await settle();
    expect(fake.called("fdaStatus")).toHaveLength(listens ? 2 : 0);
    if (listens) expect(page.state.fdaGranted).toBe(true);
    stop();
    expect(listeners.size).toBe(0);
  });

  it("never starts listening when stopped before platform answers", async () => {
    let answer: (p: string) => void = () => {};
    const late = new Promise<string>((resolve) => (answer = resolve));
    const page = new Page(fakeApi({ platform: () => late, fdaStatus: true }).api, null);
    let listening = 0;
    page.start();
    const stop = page.access.recheckOnFocus(() => {
      listening++;
      return () => listening--;
    });
    stop();
    answer("macos");
    await settle();
    expect(listening).toBe(0);
  });

  it("skipping onboarding stores the flag and shows welcome; the access button goes back", async () => {
    const storage = memoryStorage();
    const page = new Page(fakeApi({ platform: "macos", fdaStatus: false }).api, storage);
    page.start();
    await settle();
    page.access.skipOnboarding();
    expect(storage.data["fda-skip"]).toBe("1");
    expect(page.state.screen).toBe("welcome");
    page.access.showOnboarding();
    expect(page.state.screen).toBe("onboard");
  });
});

/** A page on a fake back end, its event handlers kept by name. */
function connectedPage(api: Api) {
  const page = new Page(api, null);
  const handlers = new Map<string, EventHandler>();
  page.connect((event, h) => {
    handlers.set(event, h);
    return () => handlers.delete(event);
  });
  return { page, handlers };
}

/** A page on the scanning screen for HOME, as after pressing "Scan". */
async function scanningPage(answers: Partial<Record<keyof Api, unknown>> = {}) {
  const fake = fakeApi({
    homeDir: HOME,
    fdaStatus: true,
    subtree: new Error("no scan yet"),
    ...answers,
  });
  const { page, handlers } = connectedPage(fake.api);
  page.start();
  await settle();
  await page.scan.start();
  const emit = (event: string, payload: unknown) => handlers.get(event)!(payload);
  return { ...fake, page, emit, handlers };
}

describe("scanning", () => {
  it("starts a scan of the path exactly as typed and resets the progress", async () => {
    const fake = fakeApi({ homeDir: HOME });
    const page = new Page(fake.api, null);
    page.state.progress = { entries: 5, errors: 5, bytes: 5 };
    page.field.setText(" ~/x ");
    await page.scan.start();
    expect(fake.called("startScan")).toEqual([[" ~/x "]]);
    expect(page.state).toMatchObject({
      screen: "scanning",
      progress: { entries: 0, errors: 0, bytes: 0 },
    });
  });

  it("shows a refused start on the welcome screen until the next scan", async () => {
    const fake = fakeApi({ startScan: new Error("a scan is already running") });
    const page = new Page(fake.api, null);
    await page.scan.start();
    expect(page.state).toMatchObject({ screen: "welcome", errorText: "a scan is already running" });
    fake.answers.startScan = null;
    await page.scan.start();
    expect(page.state.errorText).toBeNull();
  });

  it("takes progress from its events", async () => {
    const { page, emit } = await scanningPage();
    emit("scan-progress", { entries: 1234, errors: 2, bytes: 5_000 });
    expect(page.state.progress).toEqual({ entries: 1234, errors: 2, bytes: 5_000 });
  });

  // [case, the bytes of the reports, the volume's answer, asked for, the figures kept]
  it.each([
    // A scan file being read finds no bytes: there is no volume of its own to ask about.
    ["nothing found yet", [0, 0], { used: 10, volume_top: true }, [], null],
    ["a folder walked", [0, 4096, 8192], { used: 10, volume_top: true }, [[HOME]], "answer"],
    ["a volume that fails", [4096], new Error("gone"), [[HOME]], null],
  ] as const)("asks its volume once bytes are found: %s", async (_, reports, disk, asked, kept) => {
    const { page, emit, answers, called } = await scanningPage();
    answers.diskStats = disk;
    for (const bytes of reports) emit("scan-progress", { entries: 1, errors: 0, bytes });
    await settle();
    expect(called("diskStats")).toEqual(asked);
    expect(page.state.scanDisk).toEqual(kept === null ? null : disk);
  });

  it("keeps no volume answer that comes after its scan ended, and asks again for the next", async () => {
    const { page, emit, answers, called } = await scanningPage({ subtree: node(HOME, 1, []) });
    let answer: (d: unknown) => void = () => {};
    answers.diskStats = new Promise((resolve) => (answer = resolve));
    emit("scan-progress", { entries: 1, errors: 0, bytes: 4096 });
    emit("scan-done", HOME);
    await settle();
    answer({ used: 10, volume_top: true });
    await settle();
    expect(page.state.scanDisk).toBeNull();

    answers.diskStats = { used: 20, volume_top: true };
    page.scan.newScan();
    await page.scan.start();
    expect(page.state.scanDisk).toBeNull();
    emit("scan-progress", { entries: 1, errors: 0, bytes: 4096 });
    await settle();
    expect(called("diskStats").length).toBeGreaterThanOrEqual(2);
    expect(page.state.scanDisk).toEqual({ used: 20, volume_top: true });
  });

  it("on scan-done loads the root view and opens explore", async () => {
    const view = node(HOME, 10, [node(`${HOME}/a`, 10)]);
    const { page, emit, called, answers } = await scanningPage();
    vi.setSystemTime(1_004_250);
    answers.subtree = view;
    emit("scan-done", HOME);
    await settle();
    expect(called("subtree").at(-1)).toEqual([HOME]);
    expect(page.state).toMatchObject({ screen: "explore", view, scanSeconds: 4.25 });
    expect(page.scanRoot).toBe(HOME);
  });

  it("opens what can be freed when the launch asked for it, and only then", async () => {
    const view = node(HOME, 10, [node(`${HOME}/a`, 10)]);
    for (const thenShow of ["free", null, undefined] as const) {
      const { page, emit, answers } = await scanningPage();
      answers.subtree = view;
      answers.scanInfo = { scanning: false, root: HOME, scan_file: null, then_show: thenShow };
      emit("scan-done", HOME);
      await settle();
      expect(page.state).toMatchObject({ screen: "explore", freeOpen: thenShow === "free" });
    }
  });

  it("lands on welcome with an explanation when the results cannot be loaded", async () => {
    const { page, emit } = await scanningPage({ subtree: new Error("path not in tree") });
    emit("scan-done", HOME);
    await settle();
    expect(page.state).toMatchObject({
      screen: "welcome",
      errorText: "The scan finished, but its results could not be loaded: path not in tree",
    });
  });

  it.each([
    ["cancelled", null],
    ["CANCELLED", null],
    ["Cancelled", null],
    ["scan cancelled by user", "scan cancelled by user"],
    ["scan target must be a directory", "scan target must be a directory"],
  ])("scan-error %j → welcome with error %j", async (payload, errorText) => {
    const { page, emit } = await scanningPage();
    emit("scan-error", payload);
    expect(page.state).toMatchObject({ screen: "welcome", errorText });
  });

  it.each([
    [
      "an error",
      "scan-error",
      "scan target must be a directory",
      { screen: "welcome", errorText: "scan target must be a directory" },
    ],
    ["scan-done", "scan-done", HOME, { screen: "explore", errorText: null }],
    [
      "the cancel of a stopped scan",
      "scan-error",
      "cancelled",
      { screen: "scanning", errorText: null },
    ],
  ])("%s arriving before start_scan answers", async (_, event, payload, expected) => {
    const view = node(HOME, 10, [node(`${HOME}/a`, 10)]);
    const fake = fakeApi({
      homeDir: HOME,
      subtree: view,
      // The back end's event overtakes the command's reply.
      startScan: () => {
        handlers.get(event)!(payload);
        return null;
      },
    });
    const { page, handlers } = connectedPage(fake.api);
    page.start();
    await settle();
    await page.scan.start();
    await settle();
    expect(page.state).toMatchObject(expected);
  });

  it("Stop scan returns at once and asks the back end to cancel", async () => {
    const { page, called } = await scanningPage();
    page.scan.stop();
    expect(page.state.screen).toBe("welcome");
    expect(called("cancelScan")).toHaveLength(1);
  });

  it("releases its event subscriptions", async () => {
    const { page, handlers } = await scanningPage();
    const release = page.connect((event, h) => {
      handlers.set(`again:${event}`, h);
      return () => handlers.delete(`again:${event}`);
    });
    release();
    expect([...handlers.keys()].filter((k) => k.startsWith("again:"))).toEqual([]);
  });
});

describe("polling while scanning", () => {
  it("asks every 1500 ms, ignoring failures, and shows the first view it gets", async () => {
    const { page, called, answers } = await scanningPage();
    await vi.advanceTimersByTimeAsync(1499);
    expect(called("subtree")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(called("subtree")).toEqual([[HOME]]);
    expect(page.state.screen).toBe("scanning");
    await vi.advanceTimersByTimeAsync(1500);
    expect(called("subtree")).toHaveLength(2);

    const stored = node(HOME, 5, [node(`${HOME}/old`, 5)]);
    answers.subtree = stored;
    await vi.advanceTimersByTimeAsync(1500);
    expect(page.state).toMatchObject({ screen: "explore", view: stored, scanSeconds: 4.5 });
    expect(page.scanRoot).toBe(HOME);
  });

  it("stops when the screen leaves scanning", async () => {
    const { page, called } = await scanningPage();
    page.scan.stop();
    await vi.advanceTimersByTimeAsync(6000);
    expect(called("subtree")).toHaveLength(0);
  });

  it("does not overwrite an earlier scan time", async () => {
    const { page, emit, answers } = await scanningPage();
    answers.subtree = node(HOME, 1, [], { is_dir: true });
    emit("scan-done", HOME);
    await settle();
    expect(page.state.scanSeconds).toBe(0);
    page.scan.newScan();
    await page.scan.start();
    await vi.advanceTimersByTimeAsync(1500);
    expect(page.state).toMatchObject({ screen: "explore", scanSeconds: 0 });
  });

  it("lets scan-done replace a polled view even after New scan", async () => {
    const { page, emit, answers } = await scanningPage();
    answers.subtree = node(HOME, 5);
    await vi.advanceTimersByTimeAsync(1500);
    page.scan.newScan();
    const fresh = node(HOME, 7);
    answers.subtree = fresh;
    emit("scan-done", HOME);
    await settle();
    expect(page.state).toMatchObject({ screen: "explore", view: fresh });
  });
});

/** A connected page on the explore screen with the given view, scanned at `root`. */
async function explorePage(
  view: SubNode,
  root: string,
  answers: Partial<Record<keyof Api, unknown>> = {},
) {
  const fake = fakeApi({ homeDir: HOME, fdaStatus: true, subtree: view, ...answers });
  const { page, handlers } = connectedPage(fake.api);
  page.start();
  await settle();
  await page.scan.onDone(root);
  /** Delivers a back-end event and lets what it started finish. */
  const emit = async (event: string, payload: unknown) => {
    handlers.get(event)!(payload);
    await settle();
  };
  return { ...fake, page, handlers, emit };
}

describe("explore actions", () => {
  const root = node(HOME, 30, [
    node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]),
    node(`${HOME}/f`, 10),
  ]);

  it("selects through explain and closes the confirmation strip", async () => {
    const sel = explanation({ path: `${HOME}/a` });
    const { page, called } = await explorePage(root, HOME, { explain: sel });
    page.clean.ask();
    page.explore.select(root.children[0]);
    expect(page.state.confirming).toBe(false);
    await settle();
    expect(called("explain")).toEqual([[`${HOME}/a`]]);
    expect(page.state.selection).toBe(sel);
  });

  it("explains a folder's files itself, and neither reveals nor cleans them", async () => {
    const files = node(`${HOME}/a/\u0000`, 5, [], { name: "3 files", loose: true });
    const { page, called } = await explorePage(root, HOME, { explain: explanation() });
    page.explore.select(root.children[0]);
    page.explore.select(files);
    await settle();
    expect(called("explain")).toHaveLength(1);
    expect(page.state.selection).toMatchObject({
      path: files.path,
      name: "3 files",
      size: 5,
      cleanable: false,
      loose: true,
    });
    expect(page.state.selection?.what).toMatch(/^Files directly in a, /);
    expect(page.state.cursor).toBe(files.path);
    page.explore.reveal();
    page.clean.askOf(files.path, "list");
    await settle();
    expect(called("reveal")).toEqual([]);
    expect(page.state.confirming).toBe(false);
  });

  it("keeps the count of what the scan could not read from scan_info", async () => {
    const { page } = await explorePage(root, HOME, {
      scanInfo: { scanning: false, root: HOME, scan_file: null, errors: 3 },
    });
    expect(page.state.unreadPlaces).toBe(3);
  });

  it("empties the panel when explain fails", async () => {
    const { page, answers } = await explorePage(root, HOME, { explain: explanation() });
    page.explore.select(root.children[0]);
    await settle();
    answers.explain = new Error("path not in tree");
    page.explore.select(root.children[1]);
    await settle();
    expect(page.state.selection).toBeNull();
  });

  it("drills into folders only, keeping the selection", async () => {
    const { page, called } = await explorePage(root, HOME, { explain: explanation() });
    page.explore.select(root.children[0]);
    await settle();
    const before = called("subtree").length;
    page.explore.drill(root.children[1]);
    expect(called("subtree")).toHaveLength(before);
    page.clean.ask();
    page.explore.drill(root.children[0]);
    expect(called("subtree").at(-1)).toEqual([`${HOME}/a`]);
    expect(page.state.confirming).toBe(false);
    expect(page.state.selection).not.toBeNull();
  });

  it("goes up to the parent but never above the scan root", async () => {
    const { page, called, answers } = await explorePage(root, HOME);
    page.explore.goUp();
    expect(called("subtree")).toHaveLength(1); // only the load after scan-done
    answers.subtree = node(`${HOME}/a/b`, 1);
    page.explore.drill(root.children[0]);
    await settle();
    page.explore.goUp();
    expect(called("subtree").at(-1)).toEqual([`${HOME}/a`]);
  });

  it("keeps the view when a shown path fails", async () => {
    const { page, answers } = await explorePage(root, HOME);
    answers.subtree = new Error("path not in tree");
    page.explore.showPath("/home");
    await settle();
    expect(page.state.view).toBe(root);
  });
});

describe("cleaning", () => {
  const a = node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20, [node(`${HOME}/a/b/c`, 20)])]);
  const root = node(HOME, 30, [a]);
  const trashed = {
    freed: 1_500_000,
    reclaimed: 0,
    in_trash: 1_500_000,
    method: "trash",
    detail: "moved to Trash — restore anytime until you empty it",
  };
  // What went to the Trash is not called freed: it takes its space until the Trash is emptied.
  const TRASH_TOAST = "2 MB · moved to Trash — restore anytime until you empty it";
  const STOPPED =
    "Cleaning stopped — the cleaner was ended before it finished, and nothing was moved to the Trash.";

  /** An explore page with `selected` explained and its confirmation strip open. */
  async function confirming(answers: Partial<Record<keyof Api, unknown>>, selected = `${HOME}/a`) {
    const ctx = await explorePage(root, HOME, {
      explain: explanation({ path: selected }),
      ...answers,
    });
    ctx.page.explore.select(node(selected, 1));
    await settle();
    ctx.page.clean.ask();
    return ctx;
  }

  it("sends one clean for two quick confirms and stays cleaning until clean-done", async () => {
    const refreshed = node(HOME, 10, []);
    const { page, called, answers, emit } = await confirming({});
    const first = page.clean.confirm();
    expect(page.state.cleaning).toBe(true);
    const second = page.clean.confirm();
    await Promise.all([first, second]);
    expect(called("clean")).toEqual([[`${HOME}/a`]]);
    // The reply only says the clean began.
    expect(page.state).toMatchObject({ cleaning: true, confirming: true, toastText: null });
    expect(page.state.selection).not.toBeNull();

    answers.subtree = refreshed;
    await emit("clean-done", trashed);
    expect(page.state).toMatchObject({
      cleaning: false,
      confirming: false,
      selection: null,
      freedTotal: 0,
      trashedTotal: 1_500_000,
      toastText: TRASH_TOAST,
      view: refreshed,
    });
    expect(called("subtree").at(-1)).toEqual([HOME]);
  });

  it("keeps an item whose own cleaner freed nothing explained, and offers it the Trash", async () => {
    const { page, called, emit } = await confirming({});
    await page.clean.confirm();
    const idle = {
      freed: 0,
      reclaimed: 0,
      in_trash: 0,
      method: "official-cleaner",
      detail: "npm cache clean --force ran but freed nothing",
    };
    await emit("clean-done", idle);
    expect(page.state).toMatchObject({
      cleaning: false,
      confirming: false,
      freedTotal: 0,
      trashedTotal: 0,
      toastText: "npm cache clean --force ran but freed nothing",
      trashOffers: [{ path: `${HOME}/a`, detail: idle.detail }],
    });
    expect(page.state.selection?.path).toBe(`${HOME}/a`);

    // "Move to Trash" moves it whatever its rule says; its outcome takes the offer away.
    await page.clean.toTrash();
    expect(called("cleanToTrash")).toEqual([[`${HOME}/a`]]);
    await emit("clean-done", { ...trashed, in_trash: 1_000_000 });
    expect(page.state).toMatchObject({ selection: null, trashOffers: [], trashedTotal: 1_000_000 });
  });

  it.each([
    [
      "clean-done",
      trashed,
      { cleaning: false, confirming: false, selection: null, toastText: TRASH_TOAST },
    ],
    ["clean-error", STOPPED, { cleaning: false, confirming: false, toastText: STOPPED }],
  ])("%s arriving before clean_path answers ends the clean", async (event, payload, expected) => {
    const ctx = await confirming({
      // The back end's event overtakes the command's reply.
      clean: () => {
        ctx.handlers.get(event)!(payload);
        return null;
      },
    });
    await ctx.page.clean.confirm();
    await settle();
    expect(ctx.page.state).toMatchObject(expected);
    // The next clean is not blocked by the one that already ended.
    ctx.answers.clean = null;
    ctx.page.explore.select(node(`${HOME}/a`, 1));
    await settle();
    await ctx.page.clean.confirm();
    expect(ctx.called("clean")).toHaveLength(2);
  });

  // The view itself, else the nearest folder above it that the tree still holds.
  it.each([
    ["an item shown in the view", `${HOME}/a/b`, `${HOME}/a`, [`${HOME}/a`]],
    ["the folder being viewed", `${HOME}/a`, `${HOME}/a`, [`${HOME}/a`, HOME]],
    ["a folder holding the view", `${HOME}/a`, `${HOME}/a/b`, [`${HOME}/a/b`, `${HOME}/a`, HOME]],
    [
      "a folder two levels above",
      `${HOME}/a/b`,
      `${HOME}/a/b/c`,
      [`${HOME}/a/b/c`, `${HOME}/a/b`, `${HOME}/a`],
    ],
  ])("after cleaning %s the view refreshes through %j", async (_, cleaned, viewed, asked) => {
    const stored = new Map<string, SubNode>([
      [HOME, root],
      [`${HOME}/a`, a],
      [`${HOME}/a/b`, a.children[0]],
      [`${HOME}/a/b/c`, a.children[0].children[0]],
    ]);
    const subtree = (p: string) => stored.get(p) ?? new Error("path not in tree");
    const { page, called, emit } = await confirming({ subtree }, cleaned);
    page.explore.showPath(viewed);
    await settle();
    page.clean.ask();
    await page.clean.confirm();
    for (const p of stored.keys())
      if (p === cleaned || p.startsWith(`${cleaned}/`)) stored.delete(p);
    const before = called("subtree").length;
    await emit("clean-done", trashed);
    expect(called("subtree").slice(before)).toEqual(asked.map((p) => [p]));
    expect(page.state.view).toBe(stored.get(asked.at(-1)!));
  });

  it("adds up what successive cleans free, apart from what they move to the Trash", async () => {
    const { page, emit } = await confirming({});
    await page.clean.confirm();
    await emit("clean-done", trashed);
    page.explore.select(node(`${HOME}/a`, 1));
    await settle();
    await page.clean.confirm();
    // The header counts what the volume got back, not what the item held.
    await emit("clean-done", {
      freed: 2_100_000_000,
      reclaimed: 2_000_000_000,
      in_trash: 0,
      method: "official-cleaner",
      detail: "npm cache clean --force",
    });
    expect(page.state).toMatchObject({ freedTotal: 2_000_000_000, trashedTotal: 1_500_000 });
    expect(page.state.toastText).toBe(
      "Freed 2.0 GB · ran npm cache clean --force · 100 MB stays on disk, shared through hard links",
    );
  });

  it("clears the toast 6000 ms after the latest clean ends", async () => {
    const { page, emit } = await confirming({});
    await page.clean.confirm();
    await vi.advanceTimersByTimeAsync(10_000); // the clean runs a while
    expect(page.state.toastText).toBeNull();
    await emit("clean-done", trashed);
    await vi.advanceTimersByTimeAsync(4000);
    page.explore.select(node(`${HOME}/a`, 1));
    await settle();
    await page.clean.confirm();
    await emit("clean-error", STOPPED);
    await vi.advanceTimersByTimeAsync(5999);
    expect(page.state.toastText).toBe(STOPPED);
    await vi.advanceTimersByTimeAsync(1);
    expect(page.state.toastText).toBeNull();
  });

  it("Stop asks the back end to cancel; clean-error then ends the clean and refreshes the view", async () => {
    const { page, called, answers, emit } = await confirming({
      cancelClean: new Error("no clean is running"),
    });
    await page.clean.confirm();
    page.clean.stop();
    await settle();
    expect(called("cancelClean")).toEqual([[]]);
    expect(page.state.cleaning).toBe(true);

    const partly = node(HOME, 25, [node(`${HOME}/a`, 15)]);
    answers.subtree = partly;
    await emit("clean-error", STOPPED);
    expect(page.state).toMatchObject({
      cleaning: false,
      confirming: false,
      toastText: STOPPED,
      freedTotal: 0,
      view: partly,
    });
    expect(page.state.selection).not.toBeNull();
    expect(called("subtree").at(-1)).toEqual([HOME]);
  });

  it("keeps the strip open and toasts a refused clean", async () => {
    const message = "This location is protected — Kestrin never one-click cleans it.";
    const { page, called } = await confirming({ clean: new Error(message) });
    await page.clean.confirm();
    expect(page.state).toMatchObject({
      cleaning: false,
      confirming: true,
      toastText: message,
      freedTotal: 0,
    });
    expect(page.state.selection).not.toBeNull();
    expect(called("subtree")).toHaveLength(1); // only the load after scan-done
    await vi.advanceTimersByTimeAsync(6000);
    expect(page.state.toastText).toBeNull();
  });

  it("counts the freed bytes but toasts the error when the refetch fails", async () => {
    const { page, answers, emit } = await confirming({});
    await page.clean.confirm();
    answers.subtree = new Error("path not in tree");
    await emit("clean-done", trashed);
    expect(page.state).toMatchObject({
      trashedTotal: 1_500_000,
      toastText: "path not in tree",
      cleaning: false,
    });
  });

  describe("an outcome of a clean this page did not start", () => {
    it.each([
      ["clean-done", trashed, { trashedTotal: 1_500_000, toastText: TRASH_TOAST }],
      ["clean-error", STOPPED, { trashedTotal: 0, toastText: STOPPED }],
    ])("%s counts and toasts, leaving the strip alone", async (event, payload, expected) => {
      const { page, called, emit } = await confirming({});
      const sel = page.state.selection;
      await emit(event, payload);
      expect(page.state).toMatchObject({ ...expected, cleaning: false, confirming: true });
      expect(page.state.selection).toBe(sel);
      expect(called("subtree").at(-1)).toEqual([HOME]);
    });

    it.each([
      ["clean-done", trashed],
      ["clean-error", STOPPED],
    ])("%s before any scan only counts and toasts", async (event, payload) => {
      const fake = fakeApi({ subtree: new Error("no scan yet") });
      const { page, handlers } = connectedPage(fake.api);
      handlers.get(event)!(payload);
      await settle();
      expect(page.state.toastText).not.toBeNull();
      expect(fake.called("subtree")).toHaveLength(0);
    });
  });

  it("does nothing without a selection", async () => {
    const { page, called } = await explorePage(root, HOME);
    await page.clean.confirm();
    expect(called("clean")).toHaveLength(0);
  });
});

describe("starting a scan", () => {
  it("takes one press while start_scan is on its way", async () => {
    let answer: () => void = () => {};
    const fake = fakeApi({ startScan: () => new Promise<null>((r) => (answer = () => r(null))) });
    const page = new Page(fake.api, null);
    const first = page.scan.start();
    expect(page.state.starting).toBe(true);
    await page.scan.start(); // Return pressed again
    expect(fake.called("startScan")).toHaveLength(1);
    answer();
    await first;
    expect(page.state).toMatchObject({ starting: false, scanRunning: true, screen: "scanning" });
  });

  it("is possible again after a refusal", async () => {
    const fake = fakeApi({ startScan: new Error("a scan is already running") });
    const page = new Page(fake.api, null);
    await page.scan.start();
    expect(page.state).toMatchObject({ starting: false, scanRunning: false });
    await page.scan.start();
    expect(fake.called("startScan")).toHaveLength(2);
  });
});

describe("a rescan behind the explore screen", () => {
  /** A scan of HOME whose first poll found the stored tree: explore shows while it runs. */
  async function rescanning() {
    const ctx = await scanningPage();
    ctx.answers.subtree = node(HOME, 5, [node(`${HOME}/old`, 5)]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(ctx.page.state).toMatchObject({ screen: "explore", scanRunning: true });
    return ctx;
  }

  it.each([
    ["scan-done", HOME, { screen: "explore", scanRunning: false }],
    ["scan-error", "permission denied", { screen: "welcome", scanRunning: false }],
    // A cancel from elsewhere only ends the running state; the tree stays.
    ["scan-error", "cancelled", { screen: "explore", scanRunning: false, errorText: null }],
  ])("ends with %s %j", async (event, payload, expected) => {
    const { page, emit } = await rescanning();
    emit(event, payload);
    await settle();
    expect(page.state).toMatchObject(expected);
  });

  it("Stop cancels and keeps the tree shown, also when the cancel arrives", async () => {
    const { page, emit, called } = await rescanning();
    const view = page.state.view;
    page.scan.stop();
    expect(called("cancelScan")).toHaveLength(1);
    expect(page.state).toMatchObject({ screen: "explore", scanRunning: false });
    emit("scan-error", "cancelled");
    expect(page.state).toMatchObject({ screen: "explore", errorText: null });
    expect(page.state.view).toBe(view);
  });

  it("Stop on the scanning screen still returns to welcome", async () => {
    const { page } = await scanningPage();
    page.scan.stop();
    expect(page.state).toMatchObject({ screen: "welcome", scanRunning: false });
  });
});

describe("keyboard and focus", () => {
  const root = node(HOME, 30, [
    node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]),
    node(`${HOME}/f`, 10),
  ]);

  it("sends the focus to the list when a scan opens the explore screen", async () => {
    const { page } = await explorePage(root, HOME);
    expect(page.state.screen).toBe("explore");
    expect(page.takeFocus("chart")).toBe(false);
    expect(page.takeFocus("list")).toBe(true);
    expect(page.takeFocus("list")).toBe(false); // once per request
  });

  it("gives a focus request only to a render of the state it came with", async () => {
    const { page, answers } = await explorePage(root, HOME);
    page.takeFocus("list");
    const before = page.focusTaker();
    answers.subtree = node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]);
    page.explore.drill(root.children[0]);
    await settle();
    // The render of the view before the drill is about to be replaced: it must not take it.
    expect(before("list")).toBe(false);
    const after = page.focusTaker();
    expect([after("chart"), after("list"), after("list")]).toEqual([false, true, false]);
  });

  it("moves the focus to the list only once a drilled view has arrived", async () => {
    const { page, answers } = await explorePage(root, HOME);
    page.takeFocus("list");
    answers.subtree = node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]);
    page.explore.drill(root.children[0]);
    expect(page.focusRequest).toBeNull();
    await settle();
    expect(page.state).toMatchObject({ cursor: null });
    expect(page.focusRequest).toBe("list");
  });

  it("going up gives the keyboard's attention to the folder just left", async () => {
    const { page, answers } = await explorePage(root, HOME);
    answers.subtree = node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]);
    page.explore.drill(root.children[0], "chart");
    await settle();
    expect(page.focusRequest).toBe("chart");
    answers.subtree = root;
    page.explore.goUp("chart");
    await settle();
    expect(page.state).toMatchObject({ view: root, cursor: `${HOME}/a` });
    expect(page.focusRequest).toBe("chart");
  });

  it("applies only the latest of quick selects, whatever order the replies come in", async () => {
    const replies = new Map<string, (e: unknown) => void>();
    const explain = (path: string) => new Promise((r) => replies.set(path, r));
    const { page } = await explorePage(root, HOME, { explain });
    page.explore.select(root.children[0]);
    page.explore.select(root.children[1]);
    expect(page.state.cursor).toBe(`${HOME}/f`);
    replies.get(`${HOME}/f`)!(explanation({ path: `${HOME}/f` }));
    await settle();
    replies.get(`${HOME}/a`)!(explanation({ path: `${HOME}/a` }));
    await settle();
    expect(page.state.selection?.path).toBe(`${HOME}/f`);
  });

  it("applies only the latest of quick shows", async () => {
    const replies = new Map<string, (v: SubNode) => void>();
    const subtree = (path: string) => new Promise((r) => replies.set(path, r));
    const { page, answers } = await explorePage(root, HOME);
    answers.subtree = subtree;
    page.explore.showPath(`${HOME}/a`);
    page.explore.showPath(HOME);
    replies.get(HOME)!(root);
    await settle();
    replies.get(`${HOME}/a`)!(node(`${HOME}/a`, 20));
    await settle();
    expect(page.state.view).toBe(root);
  });

  // [explained item, cleanable, path Delete was pressed on, strip opens]
  it.each([
    ["the explained item", true, `${HOME}/a`, true],
    ["an item not cleanable", false, `${HOME}/a`, false],
    ["another item than the explained one", true, `${HOME}/f`, false],
  ])("Delete on %s", async (_, cleanable, pressed, opens) => {
    const { page } = await explorePage(root, HOME, {
      explain: explanation({ path: `${HOME}/a`, cleanable }),
    });
    page.explore.select(root.children[0]);
    await settle();
    page.takeFocus("list");
    page.clean.askOf(pressed, "list");
    expect(page.state.confirming).toBe(opens);
    expect(page.focusRequest).toBe(opens ? "confirm" : null);
  });

  // Delete opens the question for an item no rule knows; pressed again or held (each repeat a
  // Delete of its own), it never answers it: nothing is cleaned until Move to Trash is pressed.
  it.each([1, 2, 10])("Delete pressed %d times on an unknown item only asks", async (times) => {
    const { page, called } = await explorePage(root, HOME, {
      explain: explanation({ path: `${HOME}/a`, tier: "unknown", from_rule: false }),
    });
    page.explore.select(root.children[0]);
    await settle();
    for (let i = 0; i < times; i++) page.clean.askOf(`${HOME}/a`, "list");
    await settle();
    expect(page.state).toMatchObject({ confirming: true, cleaning: false });
    expect(called("clean")).toEqual([]);
    expect(page.focusRequest).toBe("confirm");
  });

  // Where the strip was opened from, and where the focus goes when Escape closes it.
  it.each([
    ["clean", "clean"],
    ["list", "list"],
    ["chart", "chart"],
  ] as const)(
    "Escape closes a strip opened from the %s and gives the focus back",
    async (from, back) => {
      const { page } = await explorePage(root, HOME, { explain: explanation() });
      page.explore.select(root.children[0]);
      await settle();
      page.clean.ask(from);
      expect(page.takeFocus("confirm")).toBe(true);
      expect(page.escape()).toBe(true);
      expect(page.state.confirming).toBe(false);
      expect(page.focusRequest).toBe(back);
      expect(page.escape()).toBe(false); // nothing left to close
    },
  );

  it("Escape leaves a running clean alone", async () => {
    const { page } = await explorePage(root, HOME, { explain: explanation() });
    page.explore.select(root.children[0]);
    await settle();
    page.clean.ask();
    await page.clean.confirm();
    expect(page.escape()).toBe(false);
    expect(page.state).toMatchObject({ confirming: true, cleaning: true });
  });

  it.each([
    ["list", "list"],
    ["chart", "chart"],
    ["clean", "list"],
  ] as const)("after a clean from the %s the focus goes to the %s", async (from, to) => {
    const { page, handlers } = await explorePage(root, HOME, { explain: explanation() });
    page.explore.select(root.children[0]);
    await settle();
    page.clean.ask(from);
    await page.clean.confirm();
    page.takeFocus("confirm");
    handlers.get("clean-done")!({
      freed: 1,
      reclaimed: 0,
      in_trash: 1,
      method: "trash",
      detail: "moved",
    });
    await settle();
    expect(page.focusRequest).toBe(to);
  });

  it("above a view that the clean took, the way back down has the keyboard's attention", async () => {
    const a = node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]);
    const stored = new Map<string, SubNode>([
      [HOME, root],
      [`${HOME}/a`, a],
    ]);
    const { page, emit } = await explorePage(root, HOME, {
      explain: explanation({ path: `${HOME}/a/b` }),
      subtree: (p: string) => stored.get(p) ?? new Error("path not in tree"),
    });
    stored.set(`${HOME}/a/b`, node(`${HOME}/a/b`, 20));
    page.explore.showPath(`${HOME}/a/b`);
    await settle();
    page.explore.select(node(`${HOME}/a/b`, 1));
    await settle();
    page.clean.ask();
    await page.clean.confirm();
    stored.delete(`${HOME}/a/b`);
    await emit("clean-done", {
      freed: 20,
      reclaimed: 0,
      in_trash: 20,
      method: "trash",
      detail: "moved",
    });
    expect(page.state).toMatchObject({ view: a, cursor: `${HOME}/a/b` });
  });
});

describe("toasts", () => {
  const a = node(`${HOME}/a`, 20);
  const root = node(HOME, 30, [a]);
  const trashed = {
    freed: 1_500_000,
    reclaimed: 0,
    in_trash: 1_500_000,
    method: "trash",
    detail: "moved to Trash",
  };

  it("a toast shown late in another's time gets its own full time", async () => {
    const { page, answers, emit } = await explorePage(root, HOME, { explain: explanation() });
    page.explore.select(a);
    await settle();
    page.clean.ask();
    await page.clean.confirm();
    // The refetch after the clean takes 5 s and fails: its error replaces the clean's toast.
    answers.subtree = () =>
      new Promise((_, fail) => setTimeout(() => fail("path not in tree"), 5000));
    await emit("clean-done", trashed);
    expect(page.state.toastText).toBe("2 MB · moved to Trash");
    await vi.advanceTimersByTimeAsync(5000);
    expect(page.state.toastText).toBe("path not in tree");
    await vi.advanceTimersByTimeAsync(5999);
    expect(page.state.toastText).toBe("path not in tree");
    await vi.advanceTimersByTimeAsync(1);
    expect(page.state.toastText).toBeNull();
  });
});

describe("what the back end has when the page loads", () => {
  const stored = node("/srv", 40, [node("/srv/www", 40, [node("/srv/www/x", 40)])]);
  const file = { path: "/var/tmp/srv.json", made_by: "ncdu 1.18", timestamp: 1_700_000_000 };

  // [case, scan_info's answer, the state it leads to, whether the volume is asked about]
  it.each([
    ["nothing yet", { scanning: false, root: null, scan_file: null }, { screen: "welcome" }, false],
    ["an old back end", new Error('unknown command "scan_info"'), { screen: "welcome" }, false],
    [
      "a scan running",
      { scanning: true, root: null, scan_file: null },
      { screen: "scanning", scanRunning: true, scanTarget: null },
      false,
    ],
    [
      "a tree scanned before",
      { scanning: false, root: "/srv", scan_file: null },
      { screen: "explore", view: stored, scanFile: null, rootSize: 40 },
      true,
    ],
    [
      "a tree read from a scan file",
      { scanning: false, root: "/srv", scan_file: file },
      { screen: "explore", view: stored, scanFile: file, disk: null },
      false,
    ],
  ])("%s", async (_, info, expected, asksDisk) => {
    const fake = fakeApi({ homeDir: HOME, scanInfo: info, subtree: stored });
    const page = new Page(fake.api, null);
    page.start();
    await settle();
    expect(page.state).toMatchObject(expected);
    expect(fake.called("diskStats")).toEqual(asksDisk ? [["/srv"]] : []);
    if (page.state.screen === "explore") expect(page.scanRoot).toBe("/srv");
  });

  it("shows a scan started before it was loaded once it ends, untimed and unpolled", async () => {
    const fake = fakeApi({
      homeDir: HOME,
      scanInfo: { scanning: true, root: null, scan_file: null },
      subtree: stored,
    });
    const { page, handlers } = connectedPage(fake.api);
    page.start();
    await settle();
    await vi.advanceTimersByTimeAsync(4500);
    expect(fake.called("subtree")).toEqual([]);
    expect(page.state.screen).toBe("scanning");
    fake.answers.scanInfo = { scanning: false, root: "/srv", scan_file: file };
    handlers.get("scan-done")!("/srv");
    await settle();
    expect(page.state).toMatchObject({
      screen: "explore",
      view: stored,
      scanSeconds: null,
      scanFile: file,
      scanRunning: false,
    });
  });

  it("lets a scan-done that overtook scan_info's answer decide", async () => {
    let answer: (v: unknown) => void = () => {};
    const fake = fakeApi({
      homeDir: HOME,
      scanInfo: () => new Promise((r) => (answer = r)),
      subtree: stored,
    });
    const { page, handlers } = connectedPage(fake.api);
    page.start();
    handlers.get("scan-done")!("/srv");
    await settle();
    answer({ scanning: true, root: null, scan_file: null });
    await settle();
    expect(page.state).toMatchObject({ screen: "explore", scanRunning: false });
  });
});

describe("scanning what a typed path names", () => {
  it("reads a leading ~ as home for the heading and the polls", async () => {
    const fake = fakeApi({ homeDir: HOME, subtree: new Error("no scan yet") });
    const page = new Page(fake.api, null);
    page.start();
    await settle();
    page.field.setText("~/Projects");
    await page.scan.start();
    expect(fake.called("startScan")).toEqual([["~/Projects"]]);
    expect(page.state.scanTarget).toBe(`${HOME}/Projects`);
    await vi.advanceTimersByTimeAsync(1500);
    expect(fake.called("subtree")).toEqual([[`${HOME}/Projects`]]);
  });

  it("does not take a polled file for a map (a scan file the stored tree holds)", async () => {
    const { page, answers } = await scanningPage();
    answers.subtree = node(HOME, 5, [], { is_dir: false });
    await vi.advanceTimersByTimeAsync(1500);
    expect(page.state.screen).toBe("scanning");
  });

  it("marks a map read from a scan file and asks nothing about its volume", async () => {
    const file = { path: `${HOME}/srv.json.gz`, made_by: "gdu v5.29.0", timestamp: 0 };
    const { page, emit, answers, called } = await scanningPage({
      scanInfo: { scanning: false, root: "/srv", scan_file: file },
    });
    answers.subtree = node("/srv", 10, [node("/srv/a", 10)]);
    emit("scan-done", "/srv");
    await settle();
    expect(page.state).toMatchObject({ screen: "explore", scanFile: file, disk: null });
    expect(called("diskStats")).toEqual([]);
    // Paths of another computer are never shortened with this one's home.
    expect(page.explore.homeShown()).toBe("");

    // The next scan, of a folder here, is a live map again.
    answers.scanInfo = { scanning: false, root: HOME, scan_file: null };
    answers.subtree = node(HOME, 10, [node(`${HOME}/a`, 10)]);
    answers.diskStats = { total: 250e9, free: 48e9 };
    page.scan.newScan();
    await page.scan.start();
    emit("scan-done", HOME);
    await settle();
    expect(page.state).toMatchObject({ scanFile: null, disk: { total: 250e9, free: 48e9 } });
    expect(page.explore.homeShown()).toBe(HOME);
  });
});

describe("the volume's free space", () => {
  const a = node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]);
  const root = node(HOME, 30, [a, node(`${HOME}/f`, 10)]);

  it("is asked for the scanned folder after each scan and each clean", async () => {
    const { page, called, answers, emit } = await explorePage(root, HOME, {
      diskStats: { total: 1000, free: 400 },
      explain: explanation({ path: `${HOME}/a/b` }),
    });
    expect(called("diskStats")).toEqual([[HOME]]);
    expect(page.state).toMatchObject({ disk: { total: 1000, free: 400 }, rootSize: 30 });

    // A clean in a folder below the root: the root's size shrinks by what it freed.
    answers.subtree = node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]);
    page.explore.drill(a);
    await settle();
    page.explore.select(a.children[0]);
    await settle();
    answers.diskStats = { total: 1000, free: 412 };
    await page.clean.confirm();
    answers.subtree = node(`${HOME}/a`, 8, [node(`${HOME}/a/b`, 8)]);
    await emit("clean-done", {
      freed: 12,
      reclaimed: 0,
      in_trash: 12,
      method: "trash",
      detail: "moved to Trash",
    });
    expect(called("diskStats")).toEqual([[HOME], [HOME]]);
    expect(page.state).toMatchObject({ disk: { total: 1000, free: 412 }, rootSize: 18 });
  });

  it("is unknown when the back end cannot tell", async () => {
    const { page } = await explorePage(root, HOME, { diskStats: null });
    expect(page.state).toMatchObject({ disk: null, diskUnknown: null });
  });

  it("says why when the volume does not answer, until it answers again", async () => {
    const why = `The volume holding ${HOME} did not answer within 2 seconds.`;
    const { page, answers } = await explorePage(root, HOME, { diskStats: new Error(why) });
    expect(page.state).toMatchObject({ disk: null, diskUnknown: why });

    answers.diskStats = { total: 1000, free: 400 };
    await page.explore.refresh(HOME, "list");
    expect(page.state).toMatchObject({ disk: { total: 1000, free: 400 }, diskUnknown: null });
  });
});

describe("refreshing a folder", () => {
  const a = node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]);
  const root = node(HOME, 30, [a, node(`${HOME}/f`, 10)]);

  it("scans it again, refetches the view and explains the selection again", async () => {
    const { page, called, answers } = await explorePage(root, HOME, {
      explain: explanation({ path: `${HOME}/a`, size: 20 }),
      refreshPath: 5000,
    });
    page.explore.select(a);
    await settle();
    const after = node(HOME, 5010, [node(`${HOME}/a`, 5000), node(`${HOME}/f`, 10)]);
    answers.subtree = after;
    answers.explain = explanation({ path: `${HOME}/a`, size: 5000 });
    const diskAsks = called("diskStats").length;
    await page.explore.refresh(`${HOME}/a`, "list");
    expect(called("refreshPath")).toEqual([[`${HOME}/a`]]);
    expect(page.state).toMatchObject({
      view: after,
      rootSize: 5010,
      refreshing: null,
      toastText: "Refreshed ~/a · now 5 KB",
      selection: { size: 5000 },
    });
    expect(called("diskStats")).toHaveLength(diskAsks + 1);
    expect(page.focusRequest).toBe("list");
  });

  it("shows the nearest folder left when the one shown went", async () => {
    const { page, answers } = await explorePage(root, HOME, { refreshPath: 0 });
    answers.subtree = a;
    page.explore.drill(root.children[0]);
    await settle();
    const left = node(HOME, 10, [node(`${HOME}/f`, 10)]);
    answers.subtree = (path: string) => (path === HOME ? left : new Error("path not in tree"));
    await page.explore.refresh(`${HOME}/a`);
    expect(page.state).toMatchObject({ view: left, toastText: "~/a is no longer there" });
  });

  it.each([
    "a scan is already running",
    "This map was read from a scan file — it can be looked at, not changed. Scan a folder of " +
      "this computer to clean it.",
    "A folder on the way to this one changed on disk since the scan — scan again.",
  ])("toasts a refusal and changes nothing: %s", async (message) => {
    const { page, called } = await explorePage(root, HOME, { refreshPath: new Error(message) });
    const view = page.state.view;
    await page.explore.refresh(`${HOME}/a`);
    expect(page.state).toMatchObject({ toastText: message, refreshing: null });
    expect(page.state.view).toBe(view);
    expect(called("subtree")).toHaveLength(1); // only the load after scan-done
  });

  // R on the disk map: [what the ring's cursor is on, the folder scanned again]
  it.each([
    ["a folder", node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20)]), `${HOME}/a`],
    ["a file", node(`${HOME}/f`, 10), HOME],
    ["nothing", null, HOME],
  ])("R on the disk map on %s", async (_, at, path) => {
    const { page, called } = await explorePage(root, HOME, { refreshPath: 5 });
    page.explore.refreshAt(at, "chart");
    await settle();
    expect(called("refreshPath")).toEqual([[path]]);
    expect(page.focusRequest).toBe("chart");
  });

  it("runs one at a time", async () => {
    let done: (n: number) => void = () => {};
    const { page, called } = await explorePage(root, HOME, {
      refreshPath: () => new Promise<number>((r) => (done = r)),
    });
    const first = page.explore.refresh(`${HOME}/a`);
    expect(page.state.refreshing).toBe(`${HOME}/a`);
    await page.explore.refresh(`${HOME}/f`);
    expect(called("refreshPath")).toEqual([[`${HOME}/a`]]);
    done(20);
    await first;
    expect(page.state.refreshing).toBeNull();
  });
});

describe("completing a typed path", () => {
  const listing = {
    folders: [".cache", "Documents", "Projects", "projects-old", "src"],
    more: false,
  };

  function typing(answers: Partial<Record<keyof Api, unknown>> = {}, inWindow = false) {
    const fake = fakeApi({ listFolders: listing, ...answers });
    const page = new Page(fake.api, null, { inWindow });
    return { ...fake, page };
  }

  // [typed, folder listed, names offered]
  it.each([
    ["/home/u/", "/home/u/", ["Documents", "Projects", "projects-old", "src"]],
    // The typed case first, then any other case; hidden folders once a "." is typed.
    ["/home/u/pro", "/home/u/", ["projects-old", "Projects"]],
    ["/home/u/.", "/home/u/", [".cache"]],
    ["~/Doc", "~/", ["Documents"]],
    ["/home/u/zzz", "/home/u/", null],
    ["relative/pa", null, null],
    ["~", null, null],
  ])("%j lists %j and offers %j", async (typed, folder, names) => {
    const { page, called } = typing();
    page.field.setText(typed);
    await settle();
    expect(called("listFolders")).toEqual(folder === null ? [] : [[folder]]);
    expect(page.state.completion?.names ?? null).toEqual(names);
  });

  it("lists a folder once while its names are typed, and takes an offer with its /", async () => {
    const { page, called } = typing();
    page.field.setText("/home/u/P");
    await settle();
    page.field.setText("/home/u/Pr");
    await settle();
    expect(called("listFolders")).toEqual([["/home/u/"]]);
    page.field.move(1);
    expect(page.state.completion).toMatchObject({
      active: 0,
      options: ["/home/u/Projects/", "/home/u/projects-old/"],
    });
    expect(page.field.take()).toBe(true);
    expect(page.state.scanPath).toBe("/home/u/Projects/");
    await settle();
    // The folder taken is listed in turn.
    expect(called("listFolders").at(-1)).toEqual(["/home/u/Projects/"]);
  });

  it("asks a folder cut short again for the names typed, and keeps that answer", async () => {
    const { page, called } = typing({
      listFolders: (_path: string, prefix?: string) =>
        Promise.resolve(
          prefix === undefined
            ? { folders: ["a0", "a1"], more: true }
            : { folders: [`${prefix}-found`, `${prefix}x-found`], more: false },
        ),
    });
    page.field.setText("/big/z");
    await settle();
    expect(called("listFolders")).toEqual([["/big/"], ["/big/", "z"]]);
    expect(page.state.completion?.names).toEqual(["z-found", "zx-found"]);
    page.field.setText("/big/zx");
    await settle();
    expect(called("listFolders")).toHaveLength(2);
    expect(page.state.completion?.names).toEqual(["zx-found"]);
    page.field.setText("/big/");
    await settle();
    expect(called("listFolders").at(-1)).toEqual(["/big/"]);
    expect(page.state.completion?.names).toEqual(["a0", "a1"]);
  });

  it("goes round the offers with the arrows; nothing active takes nothing", async () => {
    const { page } = typing();
    page.field.setText("/home/u/");
    await settle();
    expect(page.field.take()).toBe(false);
    page.field.move(-1);
    expect(page.state.completion?.active).toBe(3);
    page.field.move(1);
    expect(page.state.completion?.active).toBe(0);
  });

  it("keeps only the latest listing's answer, and none after closing", async () => {
    const slow: Record<string, (v: unknown) => void> = {};
    const { page } = typing({
      listFolders: (path: string) => new Promise((r) => (slow[path] = r)),
    });
    page.field.setText("/a/");
    page.field.setText("/b/");
    slow["/b/"]({ folders: ["b1"], more: false });
    await settle();
    slow["/a/"]({ folders: ["a1"], more: false });
    await settle();
    expect(page.state.completion?.names).toEqual(["b1"]);
    page.field.setText("/c/");
    page.field.close();
    slow["/c/"]({ folders: ["c1"], more: false });
    await settle();
    expect(page.state.completion).toBeNull();
  });

  it.each([
    ["a folder that is not there", new Error("No such file or directory (os error 2)")],
    ["a relative folder", new Error("not an absolute path")],
  ])("offers nothing for %s", async (_, error) => {
    const { page } = typing({ listFolders: error });
    page.field.setText("/nope/x");
    await settle();
    expect(page.state.completion).toBeNull();
  });

  it("closes on Scan, and is left to the desktop's chooser in the window", async () => {
    const { page } = typing();
    page.field.setText("/home/u/");
    await settle();
    await page.scan.start();
    expect(page.state.completion).toBeNull();

    const inWindow = typing({}, true);
    inWindow.page.field.setText("/home/u/");
    inWindow.page.field.move(1);
    await settle();
    expect(inWindow.called("listFolders")).toEqual([]);
  });
});

describe("choosing a folder in the window", () => {
  it.each([
    ["a folder chosen", "/srv/data", "/srv/data", null],
    ["nothing chosen", null, HOME, null],
    ["no chooser", new Error("no folder chooser"), HOME, "no folder chooser"],
  ])("%s", async (_, answer, scanPath, errorText) => {
    const fake = fakeApi({ homeDir: HOME, pickFolder: answer });
    const page = new Page(fake.api, null, { inWindow: true });
    page.start();
    await settle();
    const chosen = page.field.choose();
    expect(page.state.choosing).toBe(true);
    await page.field.choose(); // a second press while it is open does nothing
    await chosen;
    expect(fake.called("pickFolder")).toHaveLength(1);
    expect(page.state).toMatchObject({ scanPath, errorText, choosing: false });
  });
});

describe("pointing", () => {
  it("remembers what the pointer is on, redrawing only on a change", () => {
    const page = new Page(fakeApi().api, null);
    let renders = 0;
    page.subscribe(() => renders++);
    page.explore.point("/a");
    page.explore.point("/a");
    page.explore.point(null);
    expect(renders).toBe(2);
    expect(page.state.pointed).toBeNull();
  });
});

describe("what can be freed", () => {
  const root = node(HOME, 20_000, [node(`${HOME}/.cache`, 3000), node(`${HOME}/p`, 17_000)]);
  const CACHE = `${HOME}/.cache`;
  const NPM = `${HOME}/.npm`;
  const GRADLE = `${HOME}/.gradle`;
  const M2 = `${HOME}/.m2`;
  const TARGET = `${HOME}/p/target`;
  // Largest first, as the back end lists them: the caution item leads.
  const ANSWER = reclaimableOf([
    freeItem(TARGET, 9000, "caution"),
    freeItem(CACHE, 3000),
    freeItem(NPM, 2000, "safe", { cleaner_display: "npm cache clean --force" }),
    freeItem(GRADLE, 1000),
    freeItem(M2, 500),
  ]);
  const TRASH = {
    path: `${HOME}/.local/share/Trash`,
    size: 4000,
    shared: 0,
    cleaner_display: "gio trash --empty",
  };
  const trashed = (freed: number) => ({
    freed,
    reclaimed: 0,
    in_trash: freed,
    method: "trash",
    detail: "moved to Trash",
  });
  const STOPPED =
    "Cleaning stopped — the cleaner was ended before it finished, and nothing was moved to the Trash.";

  /** An explore page with the "What can I free?" view open on `answer`. */
  async function freePage(
    answers: Partial<Record<keyof Api, unknown>> = {},
    answer: unknown = ANSWER,
  ) {
    const ctx = await explorePage(root, HOME, { reclaimable: answer, ...answers });
    ctx.page.free.open();
    await settle();
    return ctx;
  }

  it("asks after each scan, and not for a map read from a scan file", async () => {
    const live = await explorePage(root, HOME, { reclaimable: ANSWER });
    expect(live.called("reclaimable")).toEqual([[]]);
    expect(live.page.state.reclaimable).toBe(ANSWER);

    const file = { path: "/tmp/x.json", made_by: "ncdu 1.18", timestamp: 0 };
    const read = await explorePage(root, HOME, {
      reclaimable: ANSWER,
      scanInfo: { scanning: false, root: HOME, scan_file: file },
    });
    read.page.free.open();
    await settle();
    expect(read.called("reclaimable")).toEqual([]);
    expect(read.page.state).toMatchObject({ reclaimable: null, freeOpen: false });
  });

  it("opens loading, applies only the latest answer and says why one failed", async () => {
    const replies: Array<(v: unknown) => void> = [];
    const { page, answers } = await freePage({
      reclaimable: () => new Promise((r) => replies.push(r)),
    });
    expect(page.state).toMatchObject({ freeOpen: true, reclaimable: null, reclaimableError: null });
    void page.free.fetch();
    replies[2](ANSWER); // the latest: after the scan's, the view's and this one
    await settle();
    replies[1](reclaimableOf([]));
    await settle();
    expect(page.state.reclaimable).toBe(ANSWER);

    answers.reclaimable = new Error("no scan yet");
    await page.free.fetch();
    expect(page.state).toMatchObject({ reclaimable: null, reclaimableError: "no scan yet" });
  });

  // The list is cut, the batch is not: it takes every safe item the back end found, so that its
  // figure is the header's safe total, and each one is cleaned.
  it("cleans every safe item found, those past the list too", async () => {
    const beyond = [`${HOME}/x/__pycache__`, `${HOME}/y/__pycache__`];
    const safe_items = [CACHE, NPM, GRADLE, M2, ...beyond].map((path, i) => ({
      path,
      name: path.slice(path.lastIndexOf("/") + 1),
      size: 3000 - i * 100,
      shared: i === 0 ? 1000 : 0,
    }));
    const safeSize = safe_items.reduce((sum, i) => sum + i.size - i.shared, 0);
    const answer = {
      ...ANSWER,
      safe_items,
      left_out: 2,
      totals: { ...ANSWER.totals, safe: { size: safeSize, count: 6 } },
    };
    const { page, called, emit } = await freePage({}, answer);
    expect(cleanAllLabel(page.free.safeItems())).toBe(`✦ Clean all safe · ${formatSize(safeSize)}`);
    expect(totalsLine(answer).startsWith(`${formatSize(safeSize)} safe (6 items)`)).toBe(true);
    page.free.askCleanAllSafe();
    const done = page.free.cleanAllSafe();
    for (let i = 0; i < safe_items.length; i++) {
      await settle();
      await emit("clean-done", trashed(1));
    }
    await done;
    expect(called("clean").map(([p]) => p)).toEqual(safe_items.map((i) => i.path));
    expect(page.state.batch?.phase).toBe("done");
  });

  it("asks once for all safe items, never a caution one; Cancel and Escape leave all as it was", async () => {
    const { page, called } = await freePage();
    for (const close of [() => page.free.cancelCleanAllSafe(), () => page.escape()]) {
      page.free.askCleanAllSafe();
      expect(page.state.batch?.items.map((i) => i.path)).toEqual([CACHE, NPM, GRADLE, M2]);
      expect(page.takeFocus("free-confirm")).toBe(true);
      close();
      expect(page.state.batch).toBeNull();
      expect(page.focusRequest).toBe("free-all");
    }
    expect(called("clean")).toEqual([]);
    // Nothing left open: Escape closes the view, the focus back on the header's button.
    expect(page.escape()).toBe(true);
    expect(page.state.freeOpen).toBe(false);
    expect(page.focusRequest).toBe("free-button");
  });

  it("cleans the safe items one after another; a failure is named and the rest go on", async () => {
    /** Each clean started, with how many items had ended by then. */
    const started: Array<[string, number]> = [];
    const ctx = await freePage({
      clean: (path: string) => {
        started.push([path, ctx.page.state.batch?.results.length ?? -1]);
        const fire = (event: string, payload: unknown) =>
          setTimeout(() => ctx.handlers.get(event)!(payload), 10);
        if (path === CACHE) fire("clean-done", trashed(3000));
        if (path === GRADLE) fire("clean-error", "could not clean ~/.gradle: permission denied");
        // An outcome may overtake clean_path's reply.
        if (path === NPM)
          ctx.handlers.get("clean-done")!({
            freed: 2000,
            reclaimed: 2000,
            in_trash: 0,
            method: "official-cleaner",
            detail: "npm cache clean --force",
          });
        if (path === M2) return new Error("This location is protected.");
        return null;
      },
    });
    const asked = { subtree: ctx.called("subtree").length, free: ctx.called("reclaimable").length };
    ctx.page.free.askCleanAllSafe();
    const running = ctx.page.free.cleanAllSafe();
    expect(ctx.page.state).toMatchObject({ cleaning: true, batch: { phase: "running" } });
    expect(ctx.page.escape()).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    await running;

    expect(started).toEqual([
      [CACHE, 0],
      [NPM, 1],
      [GRADLE, 2],
      [M2, 3],
    ]);
    const batch = ctx.page.state.batch!;
    expect(batch.phase).toBe("done");
    expect(batchHeadline(batch)).toBe("2 of 4 safe items cleaned");
    expect(batchSizes(batch)).toEqual({ freed: 2000, trashed: 3000 });
    expect(batchFailures(batch)).toEqual([
      { name: ".gradle", path: GRADLE, error: "could not clean ~/.gradle: permission denied" },
      { name: ".m2", path: M2, error: "This location is protected." },
    ]);
    // The header follows each item; the summary speaks for them, not a toast each.
    expect(ctx.page.state).toMatchObject({
      cleaning: false,
      freedTotal: 2000,
      trashedTotal: 3000,
      toastText: null,
    });
    expect(ctx.page.focusRequest).toBe("free-done");
    // The map and what can be freed are asked again once, at the end.
    expect(ctx.called("subtree").length - asked.subtree).toBe(1);
    expect(ctx.called("reclaimable").length - asked.free).toBe(1);

    ctx.page.free.dismissBatch();
    expect(ctx.page.state.batch).toBeNull();
    expect(ctx.page.focusRequest).toBe("free");
  });

  it("Undo all puts back what went to the Trash, one after another, and names what could not", async () => {
    const withEntry = (freed: number, name: string) => ({
      ...trashed(freed),
      trash_entry: `${HOME}/.local/share/Trash/files/${name}`,
    });
    const refusal = "Something new is at ~/.gradle now; nothing was moved.";
    const restored: string[] = [];
    const ctx = await freePage({
      clean: (path: string) => {
        const done = (o: unknown) => setTimeout(() => ctx.handlers.get("clean-done")!(o), 10);
        if (path === CACHE) done(withEntry(3000, ".cache"));
        if (path === NPM)
          done({
            freed: 2000,
            reclaimed: 2000,
            in_trash: 0,
            method: "official-cleaner",
            detail: "",
          });
        if (path === GRADLE) done(withEntry(1000, ".gradle"));
        if (path === M2) return new Error("This location is protected.");
        return null;
      },
      restore: (path: string) => {
        restored.push(path);
        // The next one starts only once this one answered.
        expect(ctx.page.state.batch?.undo?.results.length).toBe(restored.length - 1);
        return path === GRADLE ? new Error(refusal) : { path, size: 3000, detail: "" };
      },
    });
    ctx.page.free.askCleanAllSafe();
    const running = ctx.page.free.cleanAllSafe();
    await vi.advanceTimersByTimeAsync(100);
    await running;
    const done = ctx.page.state.batch!;
    expect(undoAllNote(done)).toBe(
      "Undo all puts back the 2 items moved to the Trash. The one cleaned by its own command cannot be undone.",
    );
    expect(ctx.page.state.trashedTotal).toBe(4000);
    const asked = ctx.called("subtree").length;

    await ctx.page.undo.all();
    expect(restored).toEqual([CACHE, GRADLE]);
    const undo = ctx.page.state.batch!.undo!;
    expect(undoAllHeadline(undo)).toBe(
      "Put back 1 of 2 items from the Trash · 1 could not be put back",
    );
    expect(undo.results.filter((r) => r.error !== null)).toEqual([
      { path: GRADLE, name: ".gradle", error: refusal },
    ]);
    expect(ctx.page.state).toMatchObject({ cleaning: false, trashedTotal: 1000 });
    expect(ctx.page.focusRequest).toBe("free-done");
    expect(ctx.called("subtree").length - asked).toBe(1);
    // Pressed once: a second press puts nothing back twice.
    await ctx.page.undo.all();
    expect(restored).toHaveLength(2);
  });

  it("Stop lets the current item end and starts no other", async () => {
    const { page, called, emit } = await freePage();
    page.free.askCleanAllSafe();
    const running = page.free.cleanAllSafe();
    await settle();
    expect(called("clean")).toEqual([[CACHE]]);
    page.free.stopCleanAllSafe();
    expect(page.state.batch).toMatchObject({ phase: "running", stopping: true, current: 0 });
    // The view stays while the clean runs; the current item's own cleaner can be stopped too.
    page.free.close();
    expect(page.state.freeOpen).toBe(true);
    page.clean.stop();
    await settle();
    expect(called("cancelClean")).toEqual([[]]);

    await emit("clean-done", trashed(3000));
    await running;
    expect(called("clean")).toEqual([[CACHE]]);
    expect(batchHeadline(page.state.batch!)).toBe("Stopped · 1 of 4 safe items cleaned");
    expect(page.state).toMatchObject({ cleaning: false, trashedTotal: 3000 });
  });

  it("heads the summary by how many of the items were cleaned", () => {
    const ok = { freed: 1, reclaimed: 0, in_trash: 1, method: "trash", detail: "" };
    const failed = { error: "no" };
    // Its cleaner ran and the item holds as much as before: not cleaned.
    const idle = { freed: 0, reclaimed: 0, in_trash: 0, method: "official-cleaner", detail: "x" };
    const cases: [number, BatchOutcome[], string][] = [
      [1, [ok], "The safe item cleaned"],
      [1, [failed], "0 of 1 safe item cleaned"],
      [3, [ok, ok, ok], "All 3 safe items cleaned"],
      [3, [ok, failed, ok], "2 of 3 safe items cleaned"],
      [3, [ok], "Stopped · 1 of 3 safe items cleaned"],
      [3, [ok, idle, ok], "2 of 3 safe items cleaned · 1 freed nothing"],
      [1, [idle], "0 of 1 safe item cleaned · 1 freed nothing"],
    ];
    for (const [count, outcomes, headline] of cases) {
      const items = [CACHE, NPM, GRADLE].slice(0, count).map((p) => freeItem(p, 1000));
      const batch: Batch = {
        phase: "done",
        items,
        current: outcomes.length - 1,
        stopping: outcomes.length < count,
        results: outcomes.map((outcome, i) => ({ path: items[i].path, name: "n", outcome })),
      };
      expect(batchHeadline(batch)).toBe(headline);
    }
  });

  it("a stopped cleaner ends its item as a failure, and the batch as stopped", async () => {
    const { page, emit } = await freePage();
    page.free.askCleanAllSafe();
    const running = page.free.cleanAllSafe();
    await settle();
    page.free.stopCleanAllSafe();
    await emit("clean-error", STOPPED);
    await running;
    const batch = page.state.batch!;
    expect(batchHeadline(batch)).toBe("Stopped · 0 of 4 safe items cleaned");
    expect(batchFailures(batch)).toEqual([{ name: ".cache", path: CACHE, error: STOPPED }]);
  });

  // The header counts a move to the Trash apart: it frees nothing until the Trash is emptied.
  // [case, outcome, freed, moved to Trash]
  it.each([
    ["a move to the Trash", trashed(1000), 0, 1000],
    [
      "an owner's cleaner",
      {
        freed: 500,
        reclaimed: 500,
        in_trash: 0,
        method: "official-cleaner",
        detail: "npm cache clean --force",
      },
      500,
      0,
    ],
    [
      "a cleaner that failed over to the Trash",
      {
        freed: 700,
        reclaimed: 0,
        in_trash: 700,
        method: "trash",
        detail: "official cleaner failed (exit 1); moved to Trash",
      },
      0,
      700,
    ],
  ])("a clean from the view's panel: %s", async (_, outcome, freed, moved) => {
    const { page, called, emit } = await freePage({ explain: explanation({ path: NPM }) });
    page.explore.selectFree(NPM);
    await settle();
    expect(page.state).toMatchObject({ freeCursor: NPM, selection: { path: NPM } });
    page.clean.askOf(NPM, "free");
    await page.clean.confirm();
    const asked = called("reclaimable").length;
    await emit("clean-done", outcome);
    expect(page.state).toMatchObject({ freedTotal: freed, trashedTotal: moved });
    // What can be freed is asked again, and the focus goes back to the view's list.
    expect(called("reclaimable").length).toBe(asked + 1);
    expect(page.focusRequest).toBe("free");
  });

  it("empties the Trash with its own command after its confirmation; what it held is freed", async () => {
    const answer = reclaimableOf(ANSWER.items, { trash: TRASH });
    const { page, called, emit } = await freePage({}, answer);
    await page.clean.confirm(); // nothing selected: nothing happens
    page.free.askEmptyTrash();
    expect(page.takeFocus("free-confirm")).toBe(true);
    expect(page.escape()).toBe(true);
    expect(page.state.trashConfirming).toBe(false);
    expect(page.focusRequest).toBe("free-trash");

    // A move to the Trash first, then the Trash emptied.
    await emit("clean-done", trashed(1000));
    expect(page.state.trashedTotal).toBe(1000);
    page.free.askEmptyTrash();
    await page.free.confirmEmptyTrash();
    expect(called("clean")).toEqual([[TRASH.path]]);
    expect(page.state).toMatchObject({ cleaning: true, trashConfirming: true });
    await emit("clean-done", {
      freed: 5000,
      reclaimed: 5000,
      in_trash: 0,
      method: "official-cleaner",
      detail: "gio trash --empty",
    });
    expect(page.state).toMatchObject({
      cleaning: false,
      trashConfirming: false,
      freedTotal: 5000,
      trashedTotal: 0,
      toastText: "Freed 5 KB · ran gio trash --empty",
    });
  });

  it.each([
    ["no trash field", ANSWER],
    ["a null trash", reclaimableOf(ANSWER.items, { trash: null })],
  ])("offers no Empty Trash with %s", async (_, answer) => {
    const { page } = await freePage({}, answer);
    page.free.askEmptyTrash();
    expect(page.state.trashConfirming).toBe(false);
  });
});

describe("the panel follows the map", () => {
  const a = node(`${HOME}/.cache`, 348_000_000, [node(`${HOME}/.cache/pip`, 300_000_000)]);
  const root = node(HOME, 400_000_000, [a]);
  const after = node(HOME, 216_000_000, [node(`${HOME}/.cache`, 164_000_000)]);
  const trashed = { freed: 184e6, reclaimed: 0, in_trash: 184e6, method: "trash", detail: "moved" };

  // [case, what changes the map]
  it.each([
    [
      "a clean that another page started",
      async (p: Awaited<ReturnType<typeof explorePage>>) => p.emit("clean-done", trashed),
    ],
    [
      "a clean that failed half-way",
      async (p: Awaited<ReturnType<typeof explorePage>>) => p.emit("clean-error", "stopped"),
    ],
    [
      "a refresh of the folder inside it",
      (p: Awaited<ReturnType<typeof explorePage>>) =>
        p.page.explore.refresh(`${HOME}/.cache/pip`, "list"),
    ],
    [
      "a rescan of the same folder",
      (p: Awaited<ReturnType<typeof explorePage>>) => p.page.scan.onDone(HOME),
    ],
  ])("%s: its size is the map's at once", async (_, change) => {
    const p = await explorePage(root, HOME, {
      explain: explanation({ path: `${HOME}/.cache`, size: 348_000_000 }),
      refreshPath: 116_000_000,
    });
    p.page.explore.select(a);
    await settle();
    p.answers.subtree = after;
    p.answers.explain = explanation({ path: `${HOME}/.cache`, size: 164_000_000 });
    await change(p);
    await settle();
    expect(p.page.state.view).toBe(after);
    expect(p.page.state.selection).toMatchObject({ path: `${HOME}/.cache`, size: 164_000_000 });
  });

  it("empties when the item is gone from the new map, and remakes a folder's files", async () => {
    const files = node(`${HOME}/\u0000`, 5, [], { name: "3 files", loose: true });
    const withFiles = node(HOME, 30, [a, files]);
    const p = await explorePage(withFiles, HOME, { explain: explanation() });
    p.page.explore.select(files);
    p.answers.subtree = node(HOME, 30, [a, { ...files, name: "2 files", size: 3 }]);
    await p.emit("clean-done", trashed);
    expect(p.page.state.selection).toMatchObject({ name: "2 files", size: 3, loose: true });

    p.page.explore.select(a);
    await settle();
    p.answers.explain = new Error("path not in tree");
    await p.page.scan.onDone(HOME);
    await settle();
    expect(p.page.state.selection).toBeNull();
  });
});

describe("the figures of one scan", () => {
  const root = node(HOME, 30, [node(`${HOME}/a`, 20)]);
  const other = node("/srv", 50, [node("/srv/www", 50)]);
  const trashed = { freed: 2e6, reclaimed: 1e6, in_trash: 2e6, method: "trash", detail: "moved" };

  // [case, the folder scanned next, the figures it starts with]
  it.each([
    ["a rescan of the same folder keeps them", HOME, { freedTotal: 1e6, trashedTotal: 2e6 }],
    ["a scan of another folder starts without", "/srv", { freedTotal: 0, trashedTotal: 0 }],
  ])("%s", async (_, next, figures) => {
    const p = await explorePage(root, HOME, { explain: explanation() });
    await p.emit("clean-done", trashed);
    expect(p.page.state).toMatchObject({ freedTotal: 1e6, trashedTotal: 2e6 });
    p.answers.subtree = next === HOME ? root : other;
    await p.page.scan.onDone(next);
    expect(p.page.state).toMatchObject(figures);
  });
});

describe("the toast's button", () => {
  it("runs its action once and goes; held by the pointer or the focus, it waits", async () => {
    const p = await explorePage(node(HOME, 1), HOME);
    const run = vi.fn();
    // Shown by a part of the page with something to offer (an undo).
    p.page.toast.show("Moved", { label: "Undo", run });
    expect(p.page.state).toMatchObject({ toastText: "Moved", toastAction: "Undo" });
    p.page.toast.hold(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(p.page.state.toastText).toBe("Moved");
    p.page.toast.hold(false);
    await vi.advanceTimersByTimeAsync(5999);
    expect(p.page.state.toastText).toBe("Moved");
    p.page.toast.act();
    p.page.toast.act();
    expect(run).toHaveBeenCalledTimes(1);
    expect(p.page.state).toMatchObject({ toastText: null, toastAction: null });
  });

  it("a toast without one has no button, and a newer toast takes the older one's away", async () => {
    const p = await explorePage(node(HOME, 1), HOME);
    const run = vi.fn();
    p.page.toast.show("Moved", { label: "Undo", run });
    p.page.toast.show("Refreshed ~ · now 1 B");
    expect(p.page.state).toMatchObject({ toastText: "Refreshed ~ · now 1 B", toastAction: null });
    p.page.toast.act();
    expect(run).not.toHaveBeenCalled();
  });
});

describe("undo of a move to the Trash", () => {
  const A = `${HOME}/a`;
  const root = node(HOME, 30, [node(A, 20)]);
  const moved = {
    freed: 1_500_000,
    reclaimed: 0,
    in_trash: 1_500_000,
    method: "trash",
    detail: "moved to Trash — restore anytime until you empty it",
    trash_entry: `${HOME}/.local/share/Trash/files/a`,
  };
  const ran = {
    freed: 2000,
    reclaimed: 2000,
    in_trash: 0,
    method: "official-cleaner",
    detail: "npm cache clean --force",
    trash_entry: null,
  };

  /** An explore page whose clean of `a` ended with `outcome`. */
  async function cleaned(outcome: unknown, answers: Partial<Record<keyof Api, unknown>> = {}) {
    const ctx = await explorePage(root, HOME, { explain: explanation({ path: A }), ...answers });
    ctx.page.explore.select(node(A, 1));
    await settle();
    ctx.page.clean.ask();
    await ctx.page.clean.confirm();
    await ctx.emit("clean-done", outcome);
    return ctx;
  }

  it.each([
    ["a move the back end noted", moved, "Undo"],
    ["a move without its entry", { ...moved, trash_entry: null }, null],
    ["a move from an older back end", { ...moved, trash_entry: undefined }, null],
    ["the owner's own cleaner", ran, null],
  ])("%s offers %s", async (_, outcome, action) => {
    const { page } = await cleaned(outcome);
    expect(page.state.toastAction).toBe(action);
  });

  it("offers nothing for a move this page did not start: it does not know what was cleaned", async () => {
    const { page, emit } = await explorePage(root, HOME);
    await emit("clean-done", moved);
    expect(page.state).toMatchObject({ trashedTotal: 1_500_000, toastAction: null });
  });

  it("Undo puts the item back, corrects the figures and shows the map as it is now", async () => {
    const back = node(HOME, 50, [node(A, 40)]);
    const ctx = await cleaned(moved, { restore: { path: A, size: 1_500_000, detail: "put back" } });
    const before = { subtree: ctx.called("subtree").length, disk: ctx.called("diskStats").length };
    ctx.answers.subtree = back;
    ctx.page.toast.act();
    await settle();
    expect(ctx.called("restore")).toEqual([[A]]);
    expect(ctx.page.state).toMatchObject({
      toastText: "Put back a",
      toastAction: null,
      trashedTotal: 0,
      freedTotal: 0,
      rootSize: 50,
      view: back,
    });
    expect(ctx.called("subtree").length).toBeGreaterThan(before.subtree);
    expect(ctx.called("diskStats").length).toBeGreaterThan(before.disk);
  });

  it("a refusal is the toast, and the Trash's figure stays", async () => {
    const taken = "Something new is at ~/a now; nothing was moved.";
    const { page } = await cleaned(moved, { restore: new Error(taken) });
    page.toast.act();
    await settle();
    expect(page.state).toMatchObject({
      toastText: taken,
      toastAction: null,
      trashedTotal: 1_500_000,
    });
  });
});

describe("the welcome screen's error", () => {
  // [case, what changes the input]
  it.each([
    ["typing", (page: Page) => page.field.setText("/srv")],
    ["taking an offered folder", (page: Page) => page.field.take(0)],
  ])("goes when the input changes by %s", async (_, change) => {
    const fake = fakeApi({
      homeDir: HOME,
      startScan: new Error("That folder does not exist (No such file or directory, os error 2)"),
      listFolders: { folders: ["srv"], more: false },
    });
    const { page } = connectedPage(fake.api);
    page.start();
    await settle();
    page.field.setText("/");
    await settle();
    await page.scan.start();
    expect(page.state.errorText).toBe(
      "That folder does not exist (No such file or directory, os error 2)",
    );
    page.field.move(1);
    change(page);
    expect(page.state.errorText).toBeNull();
  });
});

describe("stored scans and the comparison", () => {
  const PROJ = `${HOME}/proj`;
  const root = node(HOME, 50_000_000, [node(PROJ, 30_000_000), node(`${HOME}/docs`, 20_000_000)]);
  const scan = (id: number, time: number, total: number, at = HOME) => ({
    id,
    root: at,
    time,
    total,
    entries: 100,
    errors: 0,
  });
  const SCANS = [scan(7, 2000, 50_000_000), scan(5, 1000, 30_000_000)];
  const SINCE = { id: 5, root: HOME, time: 1000, total: 30_000_000, threshold: 1_048_576 };
  const GROWTH = {
    since: SINCE,
    items: [
      {
        path: PROJ,
        name: "proj",
        size: 30_000_000,
        was: 10_000_000,
        by: 20_000_000,
        is_dir: true,
        tier: "unknown",
        rule_name: null,
      },
    ],
  };

  /** An explore page of HOME whose back end keeps `scans`, and which answers the comparison. */
  const comparedPage = (answers: Partial<Record<keyof Api, unknown>> = {}) =>
    explorePage(root, HOME, {
      history: (r?: string) => (r === undefined ? SCANS : SCANS.filter((s) => s.root === r)),
      compare: (id: number | null) => (id === null ? null : SINCE),
      growth: GROWTH,
      explain: explanation({ path: PROJ }),
      ...answers,
    });

  it("asks for the recent scans at start and for the folder's own once its map shows", async () => {
    const { page, called } = await comparedPage();
    expect(called("history")).toEqual([[], [HOME]]);
    expect(page.state.recentScans?.map((s) => s.id)).toEqual([7]);
    expect(page.state.storedScans?.map((s) => s.id)).toEqual([7, 5]);
  });

  it("compares with a chosen scan: the view and the selection are asked again, the focus on the list", async () => {
    const { page, called } = await comparedPage();
    page.explore.select(root.children[0]);
    await settle();
    page.history.toggleMenu();
    expect(page.state.compareOpen).toBe(true);
    await settle();
    const before = { subtree: called("subtree").length, explain: called("explain").length };
    await page.history.compareWith(5);
    await settle();
    expect(called("compare")).toEqual([[5]]);
    expect(page.state).toMatchObject({ comparison: SINCE, compareOpen: false });
    expect(called("subtree").slice(before.subtree)).toEqual([[HOME]]);
    expect(called("explain").slice(before.explain)).toEqual([[PROJ]]);
    expect(page.focusRequest).toBe("list");
  });

  it("toasts a refused comparison and changes nothing", async () => {
    const { page } = await comparedPage({ compare: new Error("no stored scan of this folder") });
    page.history.toggleMenu();
    await page.history.compareWith(99);
    expect(page.state).toMatchObject({
      comparison: null,
      compareOpen: true,
      toastText: "no stored scan of this folder",
    });
  });

  it("stops comparing: What grew? closes, the view is asked again without it", async () => {
    const { page, called } = await comparedPage();
    await page.history.compareWith(5);
    page.history.openGrew();
    await settle();
    expect(called("growth")).toEqual([[GROWTH_TOP]]);
    expect(page.state).toMatchObject({ grewOpen: true, growth: GROWTH });
    const asked = called("subtree").length;
    await page.history.stop();
    await settle();
    expect(called("compare")).toEqual([[5], [null]]);
    expect(page.state).toMatchObject({ comparison: null, grewOpen: false, growth: null });
    expect(called("subtree").length).toBe(asked + 1);
  });

  it("forgets the comparison when a new scan's map replaces the one compared", async () => {
    const { page, emit } = await comparedPage();
    await page.history.compareWith(5);
    page.history.openGrew();
    await settle();
    await emit("scan-done", HOME);
    expect(page.state).toMatchObject({ comparison: null, grewOpen: false, growth: null });
  });

  it("asks What grew? again after a clean while it shows, and says why it could not", async () => {
    const { page, called, emit, answers } = await comparedPage();
    await page.history.compareWith(5);
    page.history.openGrew();
    await settle();
    page.explore.selectFree(PROJ);
    await settle();
    answers.growth = new Error("no comparison set");
    await emit("clean-done", {
      freed: 1000,
      reclaimed: 0,
      in_trash: 1000,
      method: "trash",
      detail: "moved to Trash",
    });
    expect(called("growth")).toHaveLength(2);
    expect(page.state).toMatchObject({ growth: null, growthError: "no comparison set" });
  });

  it("opens What grew? only while compared, and one of the two views at a time", async () => {
    const { page } = await comparedPage({ reclaimable: reclaimableOf([freeItem(PROJ, 10)]) });
    page.history.openGrew();
    expect(page.state.grewOpen).toBe(false);
    await page.history.compareWith(5);
    page.history.openGrew();
    expect(page.state).toMatchObject({ grewOpen: true, freeOpen: false });
    page.free.open();
    expect(page.state).toMatchObject({ grewOpen: false, freeOpen: true });
    page.free.close();
    page.history.openGrew();
    // Escape: the open list of "Compare with…" first, then the view.
    page.history.toggleMenu();
    expect(page.escape()).toBe(true);
    expect(page.state).toMatchObject({ compareOpen: false, grewOpen: true });
    expect(page.focusRequest).toBe("compare-button");
    expect(page.escape()).toBe(true);
    expect(page.state.grewOpen).toBe(false);
    expect(page.focusRequest).toBe("grew-button");
    expect(page.escape()).toBe(false);
  });

  it("learns which stored scan is the map shown, and asks both lists again when one was stored", async () => {
    const { page, called, emit, answers } = await comparedPage();
    answers.history = (r?: string) => {
      const all = [scan(9, 3000, 52_000_000), ...SCANS, scan(3, 500, 1_000, "/elsewhere")];
      return r === undefined ? all : all.filter((s) => s.root === r);
    };
    const asked = called("history").length;
    await emit("history-stored", { id: 9, root: HOME });
    expect(called("history").slice(asked)).toEqual([[], [HOME]]);
    expect(page.state.shownScanId).toBe(9);
    expect(page.state.recentScans?.map((s) => s.id)).toEqual([9, 3]);
    // A scan of another folder is not the one shown.
    await emit("history-stored", { id: 3, root: "/elsewhere" });
    expect(page.state.shownScanId).toBe(9);
  });

  it("knows the map's own scan when it was stored before the scanning screen showed", async () => {
    const { page, emit, answers } = await comparedPage();
    page.scan.newScan();
    // The back end scans and stores a small folder before the page hears that the scan started.
    const started = answers.startScan;
    answers.startScan = async (...args: unknown[]) => {
      await emit("history-stored", { id: 9, root: HOME });
      return typeof started === "function" ? started(...args) : started;
    };
    await page.scan.start();
    await emit("scan-done", HOME);
    expect(page.state).toMatchObject({ screen: "explore", shownScanId: 9 });
  });

  it.each([
    ["before", ["history-stored", "scan-done"]],
    ["after", ["scan-done", "history-stored"]],
  ])("knows the map's own scan when it is stored %s the map shows", async (_, order) => {
    const { page, emit } = await comparedPage();
    await emit("history-stored", { id: 7, root: HOME });
    expect(page.state.shownScanId).toBe(7);
    page.scan.newScan();
    await page.scan.start();
    expect(page.state).toMatchObject({ screen: "scanning", shownScanId: null });
    for (const event of order)
      await emit(event, event === "scan-done" ? HOME : { id: 9, root: HOME });
    expect(page.state).toMatchObject({ screen: "explore", shownScanId: 9 });
  });

  it("knows the map's own scan when the folder was asked for by another path than its real one", async () => {
    const { page, emit } = await comparedPage();
    page.scan.newScan();
    await page.history.rescan("/home/link-to-u");
    expect(page.state).toMatchObject({ screen: "scanning", shownScanId: null });
    // Stored while the page knows the folder only as it was asked for.
    await emit("history-stored", { id: 9, root: HOME });
    await emit("scan-done", HOME);
    expect(page.state).toMatchObject({ screen: "explore", shownScanId: 9 });
  });

  it.each([
    ["on the welcome screen: its line, no toast", "welcome", null],
    ["on the explore screen: a toast", "explore", `${HISTORY_OFF}database is locked`],
  ])("says once that history is off %s", async (_, screen, toast) => {
    const { page, emit } = await comparedPage();
    if (screen === "welcome") page.scan.newScan();
    await emit("history-off", { reason: "database is locked" });
    expect(page.state).toMatchObject({ historyOff: "database is locked", recentScans: [] });
    expect(page.state.toastText).toBe(toast);
  });

  it("scans a recent scan's folder again from the welcome screen", async () => {
    const { page, called } = await comparedPage();
    page.scan.newScan();
    await page.history.rescan("/home/u/elsewhere");
    expect(called("startScan").at(-1)).toEqual(["/home/u/elsewhere"]);
    expect(page.state).toMatchObject({ scanPath: "/home/u/elsewhere", screen: "scanning" });
  });

  it.each([
    ["forgets everything stored, and the comparison with it", null, []],
    ["says why it could not forget, and keeps the list", new Error("database is locked"), [7]],
  ])("%s", async (_, failure, left) => {
    const { page, called } = await comparedPage({ forgetHistory: failure });
    await page.history.compareWith(5);
    page.scan.newScan();
    // Nothing is forgotten before the question is answered.
    await page.history.forgetAll();
    expect(called("forgetHistory")).toEqual([]);
    page.history.askForget();
    expect(page.focusRequest).toBe("forget-confirm");
    await page.history.forgetAll();
    expect(called("forgetHistory")).toEqual([[]]);
    expect(page.state.recentScans?.map((s) => s.id)).toEqual(left);
    expect(page.state).toMatchObject({
      forgetAsked: false,
      comparison: failure === null ? null : SINCE,
      errorText: failure === null ? null : "database is locked",
    });
  });

  it("shows no list when history answers with a failure", async () => {
    const { page } = await comparedPage({ history: new Error("History is off: disk full") });
    expect(page.state).toMatchObject({
      recentScans: [],
      storedScans: null,
      storedScansError: "History is off: disk full",
    });
  });
});
