// Page-wide state and everything that changes it: start-up, the scan flow,
// polling while scanning, and the actions of the explore screen. No DOM here;
// the back end comes in as `Api`, local storage as `FlagStorage`, so the flow
// runs the same under test.
import type { Api } from "./api";
import { errorMessage, type EventHandler } from "./bridge";
import { cleanToast } from "./panel";
import { upTarget } from "./paths";
import type { Explanation, SubNode } from "./types";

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

  /** Start-up calls, issued together; their failures leave the defaults. */
  start(): void {
    this.api.homeDir().then((path) => this.set({ homePath: path, scanPath: path }), ignore);
    this.api.ruleCount().then((n) => this.set({ rulesLoaded: n }), ignore);
    this.api.fdaStatus().then((granted) => {
      const skipped = this.readFlag() === "1";
      this.set(
        granted || skipped ? { fdaGranted: granted } : { fdaGranted: granted, screen: "onboard" },
      );
    }, ignore);
  }

  /** Re-asks for Full Disk Access (on window focus); never changes the screen. */
  recheckFda(): void {
    this.api.fdaStatus().then((granted) => this.set({ fdaGranted: granted }), ignore);
  }

  /** Subscribes to the scan events; the returned function releases them. */
  connect(listen: Listen): () => void {
    const off = [
      listen("scan-progress", (p) => this.onProgress(p as Progress)),
      listen("scan-done", (p) => void this.onScanDone(String(p))),
      listen("scan-error", (p) => this.onScanError(String(p))),
    ];
    return () => off.forEach((f) => f());
  }

  dispose(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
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

  /** "Confirm": one clean at a time; the toast clears 6 s after each clean ends. */
  async confirmClean(): Promise<void> {
    const target = this.state.selection;
    if (!target || this.state.cleaning) return;
    this.set({ cleaning: true });
    try {
      const outcome = await this.api.clean(target.path);
      this.set({
        freedTotal: this.state.freedTotal + outcome.freed,
        toastText: cleanToast(outcome),
        confirming: false,
        selection: null,
      });
      const view = this.state.view;
      if (view) {
        const refreshed = await this.api.subtree(
          target.path !== view.path ? view.path : this.scanRoot,
        );
        this.set({ view: refreshed });
      }
    } catch (e) {
      this.set({ toastText: errorMessage(e) });
    } finally {
      this.set({ cleaning: false });
      setTimeout(() => this.set({ toastText: null }), TOAST_MS);
    }
  }

  reveal(): void {
    const selection = this.state.selection;
    if (selection) this.api.reveal(selection.path).catch(ignore);
  }
}
