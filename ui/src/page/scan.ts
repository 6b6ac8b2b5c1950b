// The scan flow: "Scan" and its start, the scanning screen and its polls, the scan's events, Stop,
// and picking up a scan or a map the back end already had when the page loaded.
import type { Api } from "../api";
import { errorMessage } from "../bridge";
import { expandHome } from "../paths";
import { SCAN_CANCELLED, type ScanInfo, type SubNode } from "../types";
import { latest } from "./latest";
import type { PageState, Progress } from "./state";
import type { Store } from "./store";

export const POLL_MS = 1500;
export const LOAD_FAILED = "The scan finished, but its results could not be loaded: ";

const ignore = () => {};

/** What `scan_info` says of the stored map that the explore screen shows. */
function mapOf(info: ScanInfo | null): Pick<PageState, "scanFile" | "unreadPlaces"> {
  return { scanFile: info?.scan_file ?? null, unreadPlaces: info?.errors ?? 0 };
}

/** What the scan flow asks of the other parts of the page. */
export interface ScanLinks {
  /** Closes the path field's offers: the scan takes the path as it stands. */
  closeField(): void;
  /** Forgets what could be freed in the map shown, for a new map; the patch that does it. */
  forgetFreeable(): Partial<PageState>;
  /**
   * A new map shows: its volume's figures and what can be freed in it are asked for, and the
   * panel's item is explained again from it.
   */
  mapShown(): void;
  /** Opens "What can I free?", as the launch asked. */
  showFree(): void;
}

/**
 * What a map of another folder starts without: the header's figures of the cleans made in the
 * map before, and the Trash offered for its items.
 */
const FRESH_FIGURES = {
  freedTotal: 0,
  trashedTotal: 0,
  trashOffers: [],
} satisfies Partial<PageState>;

export class Scan {
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  /** Wall-clock ms when the last scan was started from the page; 0 for one started elsewhere. */
  private startedAt = 0;
  /** The volume of the running scan's folder was asked for (for the scanning screen's bar). */
  private diskAsked = false;
  /**
   * Dropped by each scan that ends with "scan-done" or a scan error other than "cancelled". The
   * events travel apart from command replies, so a scan that ends at once can report before its
   * start_scan call answers; a ticket held across the call tells the start not to reopen the
   * scanning screen.
   */
  private readonly outcomes = latest();

  constructor(
    private readonly store: Store,
    private readonly api: Api,
    private readonly links: ScanLinks,
  ) {
    store.onScreen((screen) => this.screenChanged(screen));
  }

  /** Polls the view only while the scanning screen shows. */
  private screenChanged(screen: PageState["screen"]): void {
    if (screen === "scanning") {
      this.pollTimer ??= setInterval(() => void this.poll(), POLL_MS);
    } else if (this.pollTimer !== null) {
      clearInterval(this.pollTimer);
      this.pollTimer = null;
    }
  }

  dispose(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  /**
   * Picks up what the back end already has when the page loads: a scan started before it (`kestrin
   * view FILE`, a window opened on a folder) shows the scanning screen and then its result; a tree
   * scanned before shows its explore screen. An outcome or a scan started meanwhile wins.
   */
  resume(): void {
    const still = this.outcomes.hold();
    this.api.scanInfo().then((info: ScanInfo | null) => {
      const { starting, scanRunning, view } = this.store.state;
      if (!info || !still() || starting || scanRunning) return;
      if (info.scanning) {
        this.startedAt = 0;
        this.store.set({ screen: "scanning", scanRunning: true, scanTarget: null });
      } else if (info.root !== null && view === null) {
        const root = info.root;
        this.api.subtree(root).then((view) => {
          if (!still() || this.store.state.view !== null) return;
          this.store.scanRoot = root;
          this.store.set({ view, cursor: null, screen: "explore", ...mapOf(info) }, "list");
          this.links.mapShown();
          if (info.then_show === "free") this.links.showFree();
        }, ignore);
      }
    }, ignore);
  }

  /** "Scan" (or Return in the path field): starts a scan of the path exactly as typed. */
  async start(): Promise<void> {
    if (this.store.state.starting) return;
    this.links.closeField();
    const typed = this.store.state.scanPath;
    this.store.set({
      errorText: null,
      progress: { entries: 0, errors: 0, bytes: 0 },
      scanDisk: null,
      starting: true,
    });
    this.startedAt = Date.now();
    const still = this.outcomes.hold();
    try {
      await this.api.startScan(typed);
      // An outcome that overtook the reply has already chosen the screen.
      if (still()) {
        this.store.set({
          ...this.links.forgetFreeable(),
          screen: "scanning",
          starting: false,
          scanRunning: true,
          scanTarget: expandHome(typed, this.store.state.homePath),
        });
        this.diskAsked = false;
      } else this.store.set({ starting: false });
    } catch (e) {
      this.store.set({ errorText: errorMessage(e), starting: false });
    }
  }

  onProgress(p: Progress): void {
    this.store.set({ progress: { entries: p.entries, errors: p.errors, bytes: p.bytes } });
    // The first bytes found tell a folder being walked (a scan file being read reports none):
    // its volume's figures are asked for then, once, for the scanning screen's bar.
    const target = this.store.state.scanTarget;
    if (p.bytes > 0 && !this.diskAsked && target !== null && this.store.state.scanRunning) {
      this.diskAsked = true;
      this.api.diskStats(target).then((disk) => {
        // An answer after that scan ended, or one that fails, leaves none.
        if (this.store.state.scanRunning && this.store.state.scanTarget === target)
          this.store.set({ scanDisk: disk ?? null });
      }, ignore);
    }
  }

  /**
   * A scan ended: its tree is shown. Only a scan this page started is timed; whether the tree was
   * read from a scan file the back end tells.
   */
  async onDone(root: string): Promise<void> {
    this.outcomes.drop();
    const figures = this.rootFigures(root);
    // A scan started elsewhere was not timed here.
    const timed = this.startedAt > 0;
    const seconds = timed ? (Date.now() - this.startedAt) / 1000 : null;
    this.startedAt = 0;
    this.store.set({
      ...figures,
      scanSeconds: seconds,
      scanRunning: false,
      scanTarget: null,
      disk: null,
      diskUnknown: null,
    });
    const info = this.api.scanInfo().then(
      (i: ScanInfo | null) => i,
      () => null,
    );
    try {
      const view = await this.api.subtree(root);
      this.store.set(
        {
          ...this.links.forgetFreeable(),
          view,
          cursor: null,
          screen: "explore",
          ...mapOf(await info),
        },
        "list",
      );
      this.links.mapShown();
      if ((await info)?.then_show === "free") this.links.showFree();
    } catch (e) {
      this.store.set({ errorText: LOAD_FAILED + errorMessage(e), screen: "welcome" });
    }
  }

  /**
   * A scan ended with an error. A cancel ends a scan the user stopped, and may arrive while the
   * next one starts: it says nothing and only leaves the scanning screen; a stop from the explore
   * screen (a rescan) stays there with the tree it shows.
   */
  onError(message: string): void {
    if (message.toLowerCase() === SCAN_CANCELLED) {
      this.leaveRunning();
      return;
    }
    this.outcomes.drop();
    this.store.set({ errorText: message, screen: "welcome", scanRunning: false, scanTarget: null });
  }

  /** One poll while scanning: a stored tree that already holds the path is shown at once. */
  private async poll(): Promise<void> {
    const path = this.store.state.scanTarget;
    if (path === null) return;
    let view: SubNode;
    try {
      view = await this.api.subtree(path);
    } catch {
      return;
    }
    // A scan file the stored tree holds as a file is no map of its own.
    if (!view.is_dir) return;
    const entering = this.store.state.screen !== "explore";
    const patch: Partial<PageState> = { ...this.rootFigures(path), view, screen: "explore" };
    if (entering) patch.cursor = null;
    if (this.store.state.scanSeconds === null)
      patch.scanSeconds = (Date.now() - this.startedAt) / 1000;
    this.store.set(patch, entering ? "list" : null);
  }

  /**
   * "Stop scan": the scanning screen returns to welcome at once; the explore screen of a rescan
   * keeps showing the tree it has. The back end confirms with a silent "cancelled".
   */
  stop(): void {
    this.leaveRunning();
    this.api.cancelScan().catch(ignore);
  }

  /**
   * Makes `root` the scanned folder; the patch that goes with it: the figures of the folder
   * before, when it was another one, go.
   */
  private rootFigures(root: string): Partial<PageState> {
    const before = this.store.scanRoot;
    this.store.scanRoot = root;
    return before !== "" && before !== root ? FRESH_FIGURES : {};
  }

  /** "New scan": back to the welcome screen; the map stays until the next scan replaces it. */
  newScan(): void {
    this.store.set({ screen: "welcome" });
  }

  /** The scan no longer runs: the scanning screen gives way to welcome, explore stays. */
  private leaveRunning(): void {
    this.store.set(
      this.store.state.screen === "scanning"
        ? { screen: "welcome", scanRunning: false }
        : { scanRunning: false },
    );
  }
}
