// Page-wide state and everything that changes it: start-up, the scan flow,
// polling while scanning, the actions of the explore screen and the clean flow. No DOM here;
// the back end comes in as `Api`, local storage as `FlagStorage`, so the flow
// runs the same under test.
import type { Api } from "./api";
import { errorMessage, type EventHandler } from "./bridge";
import { cleanToast } from "./panel";
import { upTarget } from "./paths";
import type { CleanOutcome, Explanation, Platform, SubNode } from "./types";

export type Screen = "onboard" | "welcome" | "scanning" | "explore";

export interface Progress {
  entries: number;
  errors: number;
}

export interface PageState {
  screen: Screen;
  homePath: string;
  /** Text of the path field on the welcome screen. */
  scanPath: string;
  rulesLoaded: number;
  progress: Progress;
  errorText: string | null;
  scanSeconds: number | null;
  /** The node whose children the chart and the list show. */
  view: SubNode | null;
  selection: Explanation | null;
  confirming: boolean;
  cleaning: boolean;
  freedTotal: number;
  toastText: string | null;
  /** null until the first answer of fda_status. */
  fdaGranted: boolean | null;
  /** The system the back end runs on; null until `platform` answers (the page then says Linux). */
  platform: Platform | null;
}

export interface FlagStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export type Listen = (event: string, handler: EventHandler) => () => void;

export const POLL_MS = 1500;
export const TOAST_MS = 6000;
export const FDA_SKIP_KEY = "fda-skip";
export const LOAD_FAILED = "scan finished but loading results failed: ";

const ignore = () => {};

export function initialState(): PageState {
  return {
    screen: "welcome",
    homePath: "",
    scanPath: "",
    rulesLoaded: 0,
    progress: { entries: 0, errors: 0 },
    errorText: null,
    scanSeconds: null,
    view: null,
    selection: null,
    confirming: false,
    cleaning: false,
    freedTotal: 0,
    toastText: null,
    fdaGranted: null,
    platform: null,
  };
}

export class Page {
  state: PageState = initialState();
  /** The scanned folder; going up never passes it. Not shown, so no redraw. */
  scanRoot = "";
  /** Wall-clock ms when the last scan was started from the page. */
  scanStartedAt = 0;

  private readonly subscribers = new Set<() => void>();
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  /**
   * How many scans have ended with "scan-done" or a scan error other than "cancelled". The
   * events travel apart from command replies, so a scan that ends at once can report before
   * its start_scan call answers; the count tells the start not to reopen the scanning screen.
   */
  private scanOutcomes = 0;
  /** How many cleans have ended with "clean-done" or "clean-error"; see `scanOutcomes`. */
  private cleanOutcomes = 0;
  /** The path of the clean this page started and has not yet seen end. */
  private cleanTarget: string | null = null;
  private toastTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly api: Api,
    private readonly storage: FlagStorage | null,
  ) {}

  subscribe(fn: () => void): () => void {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  }

  private set(patch: Partial<PageState>): void {
    const before = this.state.screen;
    this.state = { ...this.state, ...patch };
    if (this.state.screen !== before) this.screenChanged();
    for (const fn of this.subscribers) fn();
  }

  /** Polls the view only while the scanning screen shows. */
  private screenChanged(): void {
    if (this.state.screen === "scanning") {
      this.pollTimer ??= setInterval(() => this.poll(), POLL_MS);
    } else if (this.pollTimer !== null) {
      clearInterval(this.pollTimer);
      this.pollTimer = null;
    }
  }

  /**
   * Start-up calls, issued together; their failures leave the defaults. Onboarding opens only
   * on macOS, the one system with the permission it asks for, so it waits for `platform` too.
   */
  start(): void {
    this.api.homeDir().then((path) => this.set({ homePath: path, scanPath: path }), ignore);
    this.api.ruleCount().then((n) => this.set({ rulesLoaded: n }), ignore);
    const platform = this.api.platform().then(
      (answer) => {
        const p: Platform = answer === "macos" ? "macos" : "linux";
        this.set({ platform: p });
        return p;
      },
      () => null,
    );
    this.api.fdaStatus().then(async (granted) => {
      const onboard = !granted && this.readFlag() !== "1" && (await platform) === "macos";
      this.set(onboard ? { fdaGranted: granted, screen: "onboard" } : { fdaGranted: granted });
    }, ignore);
  }

  /** Re-asks for Full Disk Access (on window focus); never changes the screen. */
  recheckFda(): void {
    this.api.fdaStatus().then((granted) => this.set({ fdaGranted: granted }), ignore);
  }

  /** Subscribes to the scan and clean events; the returned function releases them. */
  connect(listen: Listen): () => void {
    const off = [
      listen("scan-progress", (p) => this.onProgress(p as Progress)),
      listen("scan-done", (p) => void this.onScanDone(String(p))),
      listen("scan-error", (p) => this.onScanError(String(p))),
      listen("clean-done", (p) => void this.onCleanDone(p as CleanOutcome)),
      listen("clean-error", (p) => void this.onCleanError(String(p))),
    ];
    return () => off.forEach((f) => f());
  }

  dispose(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
    if (this.toastTimer !== null) clearTimeout(this.toastTimer);
    this.toastTimer = null;
    this.subscribers.clear();
  }

  private readFlag(): string | null {
    try {
      return this.storage?.getItem(FDA_SKIP_KEY) ?? null;
    } catch {
      return null;
    }
  }

  // --- welcome, onboarding, scanning ---

  setScanPath(text: string): void {
    this.set({ scanPath: text });
  }

  /** The "Scan" button: starts a scan of the path exactly as typed. */
  async scan(): Promise<void> {
    this.set({ errorText: null, progress: { entries: 0, errors: 0 } });
    this.scanStartedAt = Date.now();
    const outcomes = this.scanOutcomes;
    try {
      await this.api.startScan(this.state.scanPath);
      // An outcome that overtook the reply has already chosen the screen.
      if (this.scanOutcomes === outcomes) this.set({ screen: "scanning" });
    } catch (e) {
      this.set({ errorText: errorMessage(e) });
    }
  }

  onProgress(p: Progress): void {
    this.set({ progress: { entries: p.entries, errors: p.errors } });
  }

  async onScanDone(root: string): Promise<void> {
    this.scanOutcomes++;
    this.scanRoot = root;
    this.set({ scanSeconds: (Date.now() - this.scanStartedAt) / 1000 });
    try {
      const view = await this.api.subtree(root);
      this.set({ view, screen: "explore" });
    } catch (e) {
      this.set({ errorText: LOAD_FAILED + errorMessage(e), screen: "welcome" });
    }
  }

  onScanError(message: string): void {
    const silent = message.toLowerCase() === "cancelled";
    // A cancel ends a scan the user already left; it may arrive while the next one starts.
    if (!silent) this.scanOutcomes++;
    this.set(silent ? { screen: "welcome" } : { errorText: message, screen: "welcome" });
  }

  /** One poll while scanning: a stored tree that already holds the path is shown at once. */
  private async poll(): Promise<void> {
    const path = this.state.scanPath;
    let view: SubNode;
    try {
      view = await this.api.subtree(path);
    } catch {
      return;
    }
    this.scanRoot = path;
    const patch: Partial<PageState> = { view, screen: "explore" };
    if (this.state.scanSeconds === null)
      patch.scanSeconds = (Date.now() - this.scanStartedAt) / 1000;
    this.set(patch);
  }

  /** "Stop scan": back to welcome at once; the back end confirms with a silent "cancelled". */
  stopScan(): void {
    this.set({ screen: "welcome" });
    this.api.cancelScan().catch(ignore);
  }

  grantAccess(): void {
    this.api.openFullDiskAccess().catch(ignore);
  }

  skipOnboarding(): void {
    try {
      this.storage?.setItem(FDA_SKIP_KEY, "1");
    } catch {
      // Storage refused: the choice holds for this session only.
    }
    this.set({ screen: "welcome" });
  }

  showOnboarding(): void {
    this.set({ screen: "onboard" });
  }

  newScan(): void {
    this.set({ screen: "welcome" });
  }

  // --- explore ---

  /** Fetches and shows the view of a path; a failure leaves the view as it was. */
  showPath(path: string): void {
    this.api.subtree(path).then((view) => this.set({ view }), ignore);
  }

  select(node: SubNode): void {
    this.set({ confirming: false });
    this.api.explain(node.path).then(
      (selection) => this.set({ selection }),
      () => this.set({ selection: null }),
    );
  }

  drill(node: SubNode): void {
    if (!node.is_dir) return;
    this.set({ confirming: false });
    this.showPath(node.path);
  }

  goUp(): void {
    const view = this.state.view;
    if (!view) return;
    const target = upTarget(view.path, this.scanRoot);
    if (target !== null) this.showPath(target);
  }

  askClean(): void {
    this.set({ confirming: true });
  }

  cancelClean(): void {
    this.set({ confirming: false });
  }

  /**
   * "Confirm": one clean at a time. The back end answers at once and runs the clean in the
   * background; its outcome event ends it. Only a refusal ends it here: nothing ran then, and
   * no event follows.
   */
  async confirmClean(): Promise<void> {
    const target = this.state.selection;
    if (!target || this.state.cleaning) return;
    this.set({ cleaning: true });
    this.cleanTarget = target.path;
    const outcomes = this.cleanOutcomes;
    try {
      await this.api.clean(target.path);
    } catch (e) {
      // An outcome that overtook the reply has already ended the clean.
      if (this.cleanOutcomes !== outcomes) return;
      this.cleanTarget = null;
      this.set({ cleaning: false, toastText: errorMessage(e) });
      this.clearToastLater();
    }
  }

  /** "Stop" while cleaning: the back end ends the clean with a "clean-error". */
  stopClean(): void {
    this.api.cancelClean().catch(ignore);
  }

  /**
   * A clean finished. It may be one this page did not start (one that was running when the page
   * loaded): its bytes and toast still count, but the selection and the strip stay as they are.
   */
  async onCleanDone(outcome: CleanOutcome): Promise<void> {
    const cleaned = this.endClean();
    const patch: Partial<PageState> = {
      cleaning: false,
      freedTotal: this.state.freedTotal + outcome.freed,
      toastText: cleanToast(outcome),
    };
    if (cleaned !== null) Object.assign(patch, { confirming: false, selection: null });
    this.set(patch);
    this.clearToastLater();
    await this.refreshAfterClean(cleaned);
  }

  /** A clean failed or was stopped; what it removed before that is gone, so the view refreshes. */
  async onCleanError(message: string): Promise<void> {
    const cleaned = this.endClean();
    const patch: Partial<PageState> = { cleaning: false, toastText: message };
    if (cleaned !== null) patch.confirming = false;
    this.set(patch);
    this.clearToastLater();
    await this.refreshAfterClean(cleaned);
  }

  /** Counts an ended clean and returns its path (null for a clean this page did not start). */
  private endClean(): string | null {
    this.cleanOutcomes++;
    const cleaned = this.cleanTarget;
    this.cleanTarget = null;
    return cleaned;
  }

  /**
   * Fetches the shown view again: its own path, or the scan root when the cleaned item was the
   * view itself. The scan root also stands in when the view's path is gone (the view lay inside
   * the cleaned folder, or the clean was not this page's and its path is unknown).
   */
  private async refreshAfterClean(cleaned: string | null): Promise<void> {
    const view = this.state.view;
    if (!view) return;
    const tries = new Set([cleaned !== view.path ? view.path : this.scanRoot, this.scanRoot]);
    let failure: unknown;
    for (const path of tries) {
      try {
        this.set({ view: await this.api.subtree(path) });
        return;
      } catch (e) {
        failure = e;
      }
    }
    this.set({ toastText: errorMessage(failure) });
  }

  /** The toast clears TOAST_MS after the latest clean ends. */
  private clearToastLater(): void {
    if (this.toastTimer !== null) clearTimeout(this.toastTimer);
    this.toastTimer = setTimeout(() => {
      this.toastTimer = null;
      this.set({ toastText: null });
    }, TOAST_MS);
  }

  reveal(): void {
    const selection = this.state.selection;
    if (selection) this.api.reveal(selection.path).catch(ignore);
  }
}
