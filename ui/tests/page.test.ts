import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Api } from "../src/api";
import type { EventHandler } from "../src/bridge";
import { Page, type FlagStorage } from "../src/page";
import type { SubNode } from "../src/types";
import { explanation, node } from "./fixtures";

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
    "cancelClean",
    "reveal",
    "openFullDiskAccess",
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
  // [case, platform answer, fda_status answer, stored flags, screen, platform kept]
  it.each([
    ["macOS, access granted", "macos", true, {}, "welcome", "macos"],
    ["macOS, access missing, never skipped", "macos", false, {}, "onboard", "macos"],
    [
      "macOS, access missing, skipped before",
      "macos",
      false,
      { "fda-skip": "1" },
      "welcome",
      "macos",
    ],
    ["macOS, flag holds something else", "macos", false, { "fda-skip": "yes" }, "onboard", "macos"],
    ["Linux", "linux", true, {}, "welcome", "linux"],
    // Linux has no such permission: a false answer never opens its onboarding.
    ["Linux, access answered false", "linux", false, {}, "welcome", "linux"],
    ["an unknown system counts as Linux", "windows", false, {}, "welcome", "linux"],
    ["platform failed", new Error("unknown command platform"), false, {}, "welcome", null],
  ])("%s → %s", async (_, platform, granted, stored, screen, kept) => {
    const { api } = fakeApi({ homeDir: HOME, ruleCount: 99, platform, fdaStatus: granted });
    const page = new Page(api, memoryStorage(stored));
    expect(page.state).toMatchObject({ screen: "welcome", platform: null });
    page.start();
    await settle();
    expect(page.state).toMatchObject({
      screen,
      homePath: HOME,
      scanPath: HOME,
      rulesLoaded: 99,
      fdaGranted: granted,
      platform: kept,
    });
  });

  it("opens onboarding on macOS when platform answers after fda_status", async () => {
    let answer: (p: string) => void = () => {};
    const late = new Promise<string>((resolve) => (answer = resolve));
    const page = new Page(fakeApi({ platform: () => late, fdaStatus: false }).api, null);
    page.start();
    await settle();
    expect(page.state).toMatchObject({ screen: "welcome", platform: null });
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
    const fake = fakeApi({ fdaStatus: false });
    const page = new Page(fake.api, memoryStorage({ "fda-skip": "1" }));
    page.start();
    await settle();
    fake.answers.fdaStatus = true;
    page.recheckFda();
    await settle();
    expect(page.state).toMatchObject({ fdaGranted: true, screen: "welcome" });
    fake.answers.fdaStatus = false;
    page.recheckFda();
    await settle();
    expect(page.state).toMatchObject({ fdaGranted: false, screen: "welcome" });
  });

  it("skipping onboarding stores the flag and shows welcome; the access button goes back", async () => {
    const storage = memoryStorage();
    const page = new Page(fakeApi({ platform: "macos", fdaStatus: false }).api, storage);
    page.start();
    await settle();
    page.skipOnboarding();
    expect(storage.data["fda-skip"]).toBe("1");
    expect(page.state.screen).toBe("welcome");
    page.showOnboarding();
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
  await page.scan();
  const emit = (event: string, payload: unknown) => handlers.get(event)!(payload);
  return { ...fake, page, emit, handlers };
}

describe("scanning", () => {
  it("starts a scan of the path exactly as typed and resets the progress", async () => {
    const fake = fakeApi({ homeDir: HOME });
    const page = new Page(fake.api, null);
    page.state.progress = { entries: 5, errors: 5 };
    page.setScanPath(" ~/x ");
    await page.scan();
    expect(fake.called("startScan")).toEqual([[" ~/x "]]);
    expect(page.state).toMatchObject({ screen: "scanning", progress: { entries: 0, errors: 0 } });
  });

  it("shows a refused start on the welcome screen until the next scan", async () => {
    const fake = fakeApi({ startScan: new Error("a scan is already running") });
    const page = new Page(fake.api, null);
    await page.scan();
    expect(page.state).toMatchObject({ screen: "welcome", errorText: "a scan is already running" });
    fake.answers.startScan = null;
    await page.scan();
    expect(page.state.errorText).toBeNull();
  });

  it("takes progress from its events", async () => {
    const { page, emit } = await scanningPage();
    emit("scan-progress", { entries: 1234, errors: 2 });
    expect(page.state.progress).toEqual({ entries: 1234, errors: 2 });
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

  it("lands on welcome with an explanation when the results cannot be loaded", async () => {
    const { page, emit } = await scanningPage({ subtree: new Error("path not in tree") });
    emit("scan-done", HOME);
    await settle();
    expect(page.state).toMatchObject({
      screen: "welcome",
      errorText: "scan finished but loading results failed: path not in tree",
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
    await page.scan();
    await settle();
    expect(page.state).toMatchObject(expected);
  });

  it("Stop scan returns at once and asks the back end to cancel", async () => {
    const { page, called } = await scanningPage();
    page.stopScan();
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
    page.stopScan();
    await vi.advanceTimersByTimeAsync(6000);
    expect(called("subtree")).toHaveLength(0);
  });

  it("does not overwrite an earlier scan time", async () => {
    const { page, emit, answers } = await scanningPage();
    answers.subtree = node(HOME, 1);
    emit("scan-done", HOME);
    await settle();
    expect(page.state.scanSeconds).toBe(0);
    page.newScan();
    await page.scan();
    await vi.advanceTimersByTimeAsync(1500);
    expect(page.state).toMatchObject({ screen: "explore", scanSeconds: 0 });
  });

  it("lets scan-done replace a polled view even after New scan", async () => {
    const { page, emit, answers } = await scanningPage();
    answers.subtree = node(HOME, 5);
    await vi.advanceTimersByTimeAsync(1500);
    page.newScan();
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
  await page.onScanDone(root);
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
    page.askClean();
    page.select(root.children[0]);
    expect(page.state.confirming).toBe(false);
    await settle();
    expect(called("explain")).toEqual([[`${HOME}/a`]]);
    expect(page.state.selection).toBe(sel);
  });

  it("empties the panel when explain fails", async () => {
    const { page, answers } = await explorePage(root, HOME, { explain: explanation() });
    page.select(root.children[0]);
    await settle();
    answers.explain = new Error("path not in tree");
    page.select(root.children[1]);
    await settle();
    expect(page.state.selection).toBeNull();
  });

  it("drills into folders only, keeping the selection", async () => {
    const { page, called } = await explorePage(root, HOME, { explain: explanation() });
    page.select(root.children[0]);
    await settle();
    const before = called("subtree").length;
    page.drill(root.children[1]);
    expect(called("subtree")).toHaveLength(before);
    page.askClean();
    page.drill(root.children[0]);
    expect(called("subtree").at(-1)).toEqual([`${HOME}/a`]);
    expect(page.state.confirming).toBe(false);
    expect(page.state.selection).not.toBeNull();
  });

  it("goes up to the parent but never above the scan root", async () => {
    const { page, called, answers } = await explorePage(root, HOME);
    page.goUp();
    expect(called("subtree")).toHaveLength(1); // only the load after scan-done
    answers.subtree = node(`${HOME}/a/b`, 1);
    page.drill(root.children[0]);
    await settle();
    page.goUp();
    expect(called("subtree").at(-1)).toEqual([`${HOME}/a`]);
  });

  it("keeps the view when a shown path fails", async () => {
    const { page, answers } = await explorePage(root, HOME);
    answers.subtree = new Error("path not in tree");
    page.showPath("/home");
    await settle();
    expect(page.state.view).toBe(root);
  });
});

describe("cleaning", () => {
  const a = node(`${HOME}/a`, 20, [node(`${HOME}/a/b`, 20, [node(`${HOME}/a/b/c`, 20)])]);
  const root = node(HOME, 30, [a]);
  const trashed = {
    freed: 1_500_000,
    method: "trash",
    detail: "moved to Trash — restore anytime until you empty it",
  };
  const TRASH_TOAST = "Freed 2 MB · moved to Trash — restore anytime until you empty it";
  const STOPPED =
    "Cleaning stopped — the cleaner was ended before it finished, and nothing was moved to the Trash.";

  /** An explore page with `selected` explained and its confirmation strip open. */
  async function confirming(answers: Partial<Record<keyof Api, unknown>>, selected = `${HOME}/a`) {
    const ctx = await explorePage(root, HOME, {
      explain: explanation({ path: selected }),
      ...answers,
    });
    ctx.page.select(node(selected, 1));
    await settle();
    ctx.page.askClean();
    return ctx;
  }

  it("sends one clean for two quick confirms and stays cleaning until clean-done", async () => {
    const refreshed = node(HOME, 10, []);
    const { page, called, answers, emit } = await confirming({});
    const first = page.confirmClean();
    expect(page.state.cleaning).toBe(true);
    const second = page.confirmClean();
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
      freedTotal: 1_500_000,
      toastText: TRASH_TOAST,
      view: refreshed,
    });
    expect(called("subtree").at(-1)).toEqual([HOME]);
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
    await ctx.page.confirmClean();
    await settle();
    expect(ctx.page.state).toMatchObject(expected);
    // The next clean is not blocked by the one that already ended.
    ctx.answers.clean = null;
    ctx.page.select(node(`${HOME}/a`, 1));
    await settle();
    await ctx.page.confirmClean();
    expect(ctx.called("clean")).toHaveLength(2);
  });

  it.each([
    ["an item shown in the view", `${HOME}/a/b`, `${HOME}/a`, [`${HOME}/a`]],
    ["the folder being viewed", `${HOME}/a`, `${HOME}/a`, [HOME]],
    ["a folder holding the view", `${HOME}/a`, `${HOME}/a/b`, [`${HOME}/a/b`, HOME]],
  ])("after cleaning %s the view refreshes through %j", async (_, cleaned, viewed, asked) => {
    const stored = new Map<string, SubNode>([
      [HOME, root],
      [`${HOME}/a`, a],
      [`${HOME}/a/b`, a.children[0]],
    ]);
    const subtree = (p: string) => stored.get(p) ?? new Error("path not in tree");
    const { page, called, emit } = await confirming({ subtree }, cleaned);
    page.showPath(viewed);
    await settle();
    page.askClean();
    await page.confirmClean();
    for (const p of stored.keys())
      if (p === cleaned || p.startsWith(`${cleaned}/`)) stored.delete(p);
    const before = called("subtree").length;
    await emit("clean-done", trashed);
    expect(called("subtree").slice(before)).toEqual(asked.map((p) => [p]));
    expect(page.state.view).toBe(stored.get(asked.at(-1)!));
  });

  it("adds up what successive cleans free and names an official cleaner", async () => {
    const { page, emit } = await confirming({});
    await page.confirmClean();
    await emit("clean-done", trashed);
    page.select(node(`${HOME}/a`, 1));
    await settle();
    await page.confirmClean();
    await emit("clean-done", {
      freed: 2_000_000_000,
      method: "official-cleaner",
      detail: "npm cache clean --force",
    });
    expect(page.state.freedTotal).toBe(2_001_500_000);
    expect(page.state.toastText).toBe("Freed 2.0 GB · ran npm cache clean --force");
  });

  it("clears the toast 6000 ms after the latest clean ends", async () => {
    const { page, emit } = await confirming({});
    await page.confirmClean();
    await vi.advanceTimersByTimeAsync(10_000); // the clean runs a while
    expect(page.state.toastText).toBeNull();
    await emit("clean-done", trashed);
    await vi.advanceTimersByTimeAsync(4000);
    page.select(node(`${HOME}/a`, 1));
    await settle();
    await page.confirmClean();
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
    await page.confirmClean();
    page.stopClean();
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
    const message = "This location is protected — kestrin never one-click cleans it.";
    const { page, called } = await confirming({ clean: new Error(message) });
    await page.confirmClean();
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
    await page.confirmClean();
    answers.subtree = new Error("path not in tree");
    await emit("clean-done", trashed);
    expect(page.state).toMatchObject({
      freedTotal: 1_500_000,
      toastText: "path not in tree",
      cleaning: false,
    });
  });

  describe("an outcome of a clean this page did not start", () => {
    it.each([
      ["clean-done", trashed, { freedTotal: 1_500_000, toastText: TRASH_TOAST }],
      ["clean-error", STOPPED, { freedTotal: 0, toastText: STOPPED }],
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
    await page.confirmClean();
    expect(called("clean")).toHaveLength(0);
  });
});
