// Page-wide state and everything that changes it: start-up, the scan flow,
// polling while scanning, the actions of the explore screen, the clean flow and the "What can I
// free?" view with its clean of everything safe. No DOM here;
// the back end comes in as `Api`, local storage as `FlagStorage`, so the flow
// runs the same under test.
import type { Api } from "./api";
import { errorMessage, type EventHandler } from "./bridge";
import { formatSize } from "./format";
import { byTier, trashOf, type Batch, type BatchOutcome, type BatchResult } from "./freeing";
import { cleanToast } from "./panel";
import {
  completionQuery,
  expandHome,
  matchFolders,
  nearestFirst,
  tildePath,
  upTarget,
  within,
} from "./paths";
import type {
  CleanOutcome,
  DiskStats,
  Explanation,
  FolderList,
  Platform,
  Reclaimable,
  ReclaimableItem,
  ScanFileInfo,
  ScanInfo,
  SubNode,
} from "./types";

export type Screen = "onboard" | "welcome" | "scanning" | "explore";

/**
 * Where the keyboard's focus goes next on the explore screen: the item list, the disk map, the
 * strip's "Confirm" or the clean button; in the "What can I free?" view its list ("free"), the
 * "Confirm" of its own confirmations ("free-confirm"), "Clean all safe", "Empty Trash", the
 * batch's Stop and its summary; the header's button that opens the view. The element concerned
 * takes it once it shows.
 */
export type FocusTarget =
  | "list"
  | "chart"
  | "confirm"
  | "clean"
  | "path"
  | "free"
  | "free-confirm"
  | "free-all"
  | "free-trash"
  | "free-stop"
  | "free-done"
  | "free-button";

/** The folders offered under the path field while a path is typed. */
export interface Completion {
  /** What taking each offer puts in the field: the typed folder, the name and "/". */
  options: string[];
  /** The folder names, as the list shows them. */
  names: string[];
  /** The offer the arrows reached, or −1. */
  active: number;
}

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
  /** A start_scan call is in flight: "Scan" waits for it. */
  starting: boolean;
  /** A scan runs: set when start_scan answers, cleared when the scan ends. */
  scanRunning: boolean;
  /**
   * The folder (or file) the running scan reads, with "~" written out; null when the scan was
   * started elsewhere (`kestrin view FILE`, another page) and the page does not know it.
   */
  scanTarget: string | null;
  errorText: string | null;
  scanSeconds: number | null;
  /** The node whose children the chart and the list show. */
  view: SubNode | null;
  /**
   * The path of the view's child that has the keyboard's attention in the list and the disk map:
   * the last one selected, or the folder just left by going up. Not necessarily a child of the
   * current view; then the first child stands in.
   */
  cursor: string | null;
  selection: Explanation | null;
  confirming: boolean;
  /** A clean this page started runs: one item's, the Trash's emptying, or a batch's. */
  cleaning: boolean;
  /** Bytes the cleans have freed outright: by owners' cleaners and by emptying the Trash. */
  freedTotal: number;
  /**
   * Bytes the cleans moved to the Trash, apart from what they freed: they take space until the
   * Trash is emptied, which sets this back to 0.
   */
  trashedTotal: number;
  /** The last `reclaimable` answer; null before it, after a failure and for a scan file's map. */
  reclaimable: Reclaimable | null;
  /** Why the last `reclaimable` failed; null when it did not. */
  reclaimableError: string | null;
  /** The "What can I free?" view shows in place of the disk map. */
  freeOpen: boolean;
  /** The item of that view with the keyboard's attention. */
  freeCursor: string | null;
  /** "Clean all safe" from its confirmation to its summary; null when there is none. */
  batch: Batch | null;
  /** The confirmation of "Empty Trash" is open. */
  trashConfirming: boolean;
  toastText: string | null;
  /** null until the first answer of fda_status. */
  fdaGranted: boolean | null;
  /** The system the back end runs on; null until `platform` answers (the page then says Linux). */
  platform: Platform | null;
  /** The page runs in the application window (else in a browser): the window has "Choose…". */
  inWindow: boolean;
  /** The open list of folders under the path field (browser mode), or null. */
  completion: Completion | null;
  /** The desktop's folder chooser is open. */
  choosing: boolean;
  /** Free and total space of the scanned folder's volume; null when unknown or not of here. */
  disk: DiskStats | null;
  /** Size of the scanned folder as the tree last said. */
  rootSize: number | null;
  /** Set while the map shown was read from a scan file: it can be looked at, not changed. */
  scanFile: ScanFileInfo | null;
  /** The folder being scanned again by "Refresh", or null. */
  refreshing: string | null;
  /**
   * The item the pointer is on in the list or the disk map; the other one marks it too. Any
   * item below it counts as pointed at on the map.
   */
  pointed: string | null;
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
    starting: false,
    scanRunning: false,
    errorText: null,
    scanSeconds: null,
    view: null,
    cursor: null,
    selection: null,
    confirming: false,
    cleaning: false,
    freedTotal: 0,
    trashedTotal: 0,
    reclaimable: null,
    reclaimableError: null,
    freeOpen: false,
    freeCursor: null,
    batch: null,
    trashConfirming: false,
    toastText: null,
    fdaGranted: null,
    platform: null,
    scanTarget: null,
    inWindow: false,
    completion: null,
    choosing: false,
    disk: null,
    rootSize: null,
    scanFile: null,
    refreshing: null,
    pointed: null,
  };
}

/** The subfolders of `folder` whose names begin with `prefix` (all of them for ""). */
interface Listing {
  folder: string;
  prefix: string;
  list: FolderList;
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
  /** The clean this page started empties the Trash. */
  private emptying = false;
  /** Takes the outcome of the batch's clean under way. */
  private batchWaiter: ((outcome: BatchOutcome) => void) | null = null;
  /** How many `reclaimable` answers have been asked for: only the latest applies. */
  private reclaimableAsks = 0;
  private toastTimer: ReturnType<typeof setTimeout> | null = null;
  /**
   * How many selects and shows have been asked for: only the reply to the latest of each applies,
   * so arrows pressed in quick succession end on the item they reached whatever order replies
   * come back in.
   */
  private selects = 0;
  private shows = 0;
  /** Where the focus goes once the element shows; see `takeFocus`. */
  private pendingFocus: FocusTarget | null = null;
  /** Where the confirmation strip was opened from; the focus returns there when it closes. */
  private confirmFrom: FocusTarget = "clean";

  /** The last listing the completion asked for, so typing within it asks nothing more. */
  private listed: Listing | null = null;
  /** How many listings and disk figures have been asked for: only the latest reply applies. */
  private listings = 0;
  private diskAsks = 0;

  constructor(
    private readonly api: Api,
    private readonly storage: FlagStorage | null,
    options: { inWindow?: boolean } = {},
  ) {
    this.state.inWindow = options.inWindow ?? false;
  }

  subscribe(fn: () => void): () => void {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  }

  private set(patch: Partial<PageState>, focus: FocusTarget | null = null): void {
    if (focus !== null) this.pendingFocus = focus;
    const before = this.state.screen;
    this.state = { ...this.state, ...patch };
    // Every view of the scanned folder tells its size, for its share of the volume.
    if (patch.view && patch.view.path === this.scanRoot) this.state.rootSize = patch.view.size;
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
    this.resume();
  }

  /**
   * Picks up what the back end already has when the page loads: a scan started before it (`kestrin
   * view FILE`, a window opened on a folder) shows the scanning screen and then its result; a tree
   * scanned before shows its explore screen. An outcome or a scan started meanwhile wins.
   */
  private resume(): void {
    const outcomes = this.scanOutcomes;
    this.api.scanInfo().then((info: ScanInfo | null) => {
      if (!info || this.scanOutcomes !== outcomes || this.state.starting || this.state.scanRunning)
        return;
      if (info.scanning) {
        this.scanStartedAt = 0;
        this.set({ screen: "scanning", scanRunning: true, scanTarget: null });
      } else if (info.root !== null && this.state.view === null) {
        const root = info.root;
        this.api.subtree(root).then((view) => {
          if (this.scanOutcomes !== outcomes || this.state.view !== null) return;
          this.scanRoot = root;
          this.set(
            { view, cursor: null, screen: "explore", scanFile: info.scan_file ?? null },
            "list",
          );
          this.updateDisk();
          void this.fetchReclaimable();
        }, ignore);
      }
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

  /**
   * Whether `target` should take the focus now; true once per request. The element asks after
   * each render, so the focus moves when the element it goes to is in place.
   */
  takeFocus(target: FocusTarget): boolean {
    if (this.pendingFocus !== target) return false;
    this.pendingFocus = null;
    return true;
  }

  /** The focus request not yet taken, for tests. */
  get focusRequest(): FocusTarget | null {
    return this.pendingFocus;
  }

  private readFlag(): string | null {
    try {
      return this.storage?.getItem(FDA_SKIP_KEY) ?? null;
    } catch {
      return null;
    }
  }

  // --- welcome, onboarding, scanning ---

  /** The path field's text changed by typing; in a browser, the folders that fit are offered. */
  setScanPath(text: string): void {
    this.set({ scanPath: text });
    if (!this.state.inWindow) this.complete(text);
  }

  /** Offers the subfolders that fit the typed text; the listing of a folder is asked once. */
  complete(text: string = this.state.scanPath): void {
    const query = completionQuery(text);
    const asked = ++this.listings;
    if (query === null) {
      if (this.state.completion !== null) this.set({ completion: null });
      return;
    }
    const offer = (list: FolderList) => {
      const names = matchFolders(list.folders, query.prefix);
      this.set({
        completion:
          names.length === 0
            ? null
            : { names, options: names.map((n) => `${query.folder}${n}/`), active: -1 },
      });
    };
    // A listing holds every name that begins with its prefix, unless it was cut short (a folder
    // of thousands): then the folder is asked again for the names typed.
    const fits = (l: Listing): boolean =>
      l.folder === query.folder &&
      query.prefix.toLowerCase().startsWith(l.prefix.toLowerCase()) &&
      (!l.list.more || l.prefix === query.prefix);
    if (this.listed !== null && fits(this.listed)) {
      offer(this.listed.list);
      return;
    }
    const prefix = this.listed?.folder === query.folder ? query.prefix : "";
    const listing =
      prefix === ""
        ? this.api.listFolders(query.folder)
        : this.api.listFolders(query.folder, prefix);
    listing.then(
      (list) => {
        const listed = { folder: query.folder, prefix, list };
        this.listed = listed;
        if (asked !== this.listings) return;
        if (fits(listed)) offer(list);
        else this.complete(text);
      },
      () => {
        // A folder that is not there (yet) offers nothing.
        if (asked === this.listings) this.set({ completion: null });
      },
    );
  }

  /** ↑/↓ in the path field: moves through the offers, wrapping; ↓ opens a closed list. */
  moveCompletion(step: 1 | -1): void {
    const c = this.state.completion;
    if (c === null) {
      if (step === 1 && !this.state.inWindow) this.complete();
      return;
    }
    const n = c.options.length;
    const active = c.active < 0 ? (step === 1 ? 0 : n - 1) : (c.active + step + n) % n;
    this.set({ completion: { ...c, active } });
  }

  /**
   * Takes an offer (the active one by default) into the field and offers its subfolders; false
   * when there was none to take.
   */
  takeCompletion(index: number = this.state.completion?.active ?? -1): boolean {
    const option = this.state.completion?.options[index];
    if (option === undefined) return false;
    this.set({ scanPath: option, completion: null });
    this.complete(option);
    return true;
  }

  closeCompletion(): void {
    ++this.listings;
    if (this.state.completion !== null) this.set({ completion: null });
  }

  /** "Choose…": the desktop's folder chooser; a chosen folder goes into the field. */
  async chooseFolder(): Promise<void> {
    if (this.state.choosing) return;
    this.set({ choosing: true });
    try {
      const path = await this.api.pickFolder();
      if (typeof path === "string" && path !== "")
        this.set({ scanPath: path, choosing: false, errorText: null }, "path");
      else this.set({ choosing: false }, "path");
    } catch (e) {
      this.set({ choosing: false, errorText: errorMessage(e) });
    }
  }

  /** "Scan" (or Return in the path field): starts a scan of the path exactly as typed. */
  async scan(): Promise<void> {
    if (this.state.starting) return;
    this.closeCompletion();
    const typed = this.state.scanPath;
    this.set({ errorText: null, progress: { entries: 0, errors: 0 }, starting: true });
    this.scanStartedAt = Date.now();
    const outcomes = this.scanOutcomes;
    try {
      await this.api.startScan(typed);
      // An outcome that overtook the reply has already chosen the screen.
      if (this.scanOutcomes === outcomes) {
        this.set({
          ...this.noReclaimable(),
          screen: "scanning",
          starting: false,
          scanRunning: true,
          scanTarget: expandHome(typed, this.state.homePath),
        });
      } else this.set({ starting: false });
    } catch (e) {
      this.set({ errorText: errorMessage(e), starting: false });
    }
  }

  onProgress(p: Progress): void {
    this.set({ progress: { entries: p.entries, errors: p.errors } });
  }

  /**
   * A scan ended: its tree is shown. Only a scan this page started is timed; whether the tree was
   * read from a scan file the back end tells.
   */
  async onScanDone(root: string): Promise<void> {
    this.scanOutcomes++;
    this.scanRoot = root;
    // A scan started elsewhere was not timed here.
    const timed = this.scanStartedAt > 0;
    const seconds = timed ? (Date.now() - this.scanStartedAt) / 1000 : null;
    this.scanStartedAt = 0;
    this.set({
      scanSeconds: seconds,
      scanRunning: false,
      scanTarget: null,
      disk: null,
    });
    const info = this.api.scanInfo().then(
      (i: ScanInfo | null) => i?.scan_file ?? null,
      () => null,
    );
    try {
      const view = await this.api.subtree(root);
      this.set(
        { ...this.noReclaimable(), view, cursor: null, screen: "explore", scanFile: await info },
        "list",
      );
      this.updateDisk();
      void this.fetchReclaimable();
    } catch (e) {
      this.set({ errorText: LOAD_FAILED + errorMessage(e), screen: "welcome" });
    }
  }

  /**
   * Asks for the free space of the scanned folder's volume again. A map read from a scan file
   * names folders of another computer: it has none.
   */
  updateDisk(): void {
    const asked = ++this.diskAsks;
    if (this.state.scanFile !== null || this.scanRoot === "") {
      if (this.state.disk !== null) this.set({ disk: null });
      return;
    }
    this.api.diskStats(this.scanRoot).then(
      (disk) => {
        if (asked === this.diskAsks) this.set({ disk: disk ?? null });
      },
      () => {
        if (asked === this.diskAsks) this.set({ disk: null });
      },
    );
  }

  /**
   * A scan ended with an error. A cancel ends a scan the user stopped, and may arrive while the
   * next one starts: it says nothing and only leaves the scanning screen; a stop from the explore
   * screen (a rescan) stays there with the tree it shows.
   */
  onScanError(message: string): void {
    const silent = message.toLowerCase() === "cancelled";
    if (silent) {
      this.set(
        this.state.screen === "scanning"
          ? { screen: "welcome", scanRunning: false }
          : { scanRunning: false },
      );
      return;
    }
    this.scanOutcomes++;
    this.set({ errorText: message, screen: "welcome", scanRunning: false, scanTarget: null });
  }

  /** One poll while scanning: a stored tree that already holds the path is shown at once. */
  private async poll(): Promise<void> {
    const path = this.state.scanTarget;
    if (path === null) return;
    let view: SubNode;
    try {
      view = await this.api.subtree(path);
    } catch {
      return;
    }
    // A scan file the stored tree holds as a file is no map of its own.
    if (!view.is_dir) return;
    this.scanRoot = path;
    const entering = this.state.screen !== "explore";
    const patch: Partial<PageState> = { view, screen: "explore" };
    if (entering) patch.cursor = null;
    if (this.state.scanSeconds === null)
      patch.scanSeconds = (Date.now() - this.scanStartedAt) / 1000;
    this.set(patch, entering ? "list" : null);
  }

  /**
   * "Stop scan": the scanning screen returns to welcome at once; the explore screen of a rescan
   * keeps showing the tree it has. The back end confirms with a silent "cancelled".
   */
  stopScan(): void {
    this.set(
      this.state.screen === "scanning"
        ? { screen: "welcome", scanRunning: false }
        : { scanRunning: false },
    );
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

  /**
   * Fetches and shows the view of a path, then sends the focus to `focus`; `cursor` is the child
   * that gets the keyboard's attention (none: the first). A failure leaves everything as it was.
   */
  showPath(path: string, focus: FocusTarget | null = null, cursor: string | null = null): void {
    const asked = ++this.shows;
    this.api.subtree(path).then((view) => {
      if (asked === this.shows) this.set({ view, cursor }, focus);
    }, ignore);
  }

  select(node: SubNode): void {
    this.explainPath(node.path, { cursor: node.path });
  }

  /** Selects an item of the "What can I free?" view: the panel explains it as it does the map's. */
  selectFree(path: string): void {
    this.explainPath(path, { freeCursor: path });
  }

  /** Explains `path` in the panel, closing the strip; `patch` says who has the keyboard there. */
  private explainPath(path: string, patch: Partial<PageState>): void {
    this.set({ confirming: false, ...patch });
    const asked = ++this.selects;
    this.api.explain(path).then(
      (selection) => {
        if (asked === this.selects) this.set({ selection });
      },
      () => {
        if (asked === this.selects) this.set({ selection: null });
      },
    );
  }

  /** Opens a folder; the focus then goes to `focus` (the list unless the disk map drilled). */
  drill(node: SubNode, focus: FocusTarget = "list"): void {
    if (!node.is_dir) return;
    this.set({ confirming: false });
    this.showPath(node.path, focus);
  }

  /** Shows the folder above the view, with the folder just left under the keyboard's attention. */
  goUp(focus: FocusTarget | null = null): void {
    const view = this.state.view;
    if (!view) return;
    const target = upTarget(view.path, this.scanRoot);
    if (target !== null) this.showPath(target, focus, view.path);
  }

  /** Whether going up from the view leads anywhere. */
  canGoUp(): boolean {
    const view = this.state.view;
    return view !== null && upTarget(view.path, this.scanRoot) !== null;
  }

  /** Opens the confirmation strip; closing it sends the focus back to `from`. */
  askClean(from: FocusTarget = "clean"): void {
    // One clean at a time: while a batch or the Trash's emptying runs, the panel waits.
    if (this.state.cleaning && !this.state.confirming) return;
    this.confirmFrom = from;
    this.set({ confirming: true }, "confirm");
  }

  /**
   * Delete on an item of the list or the disk map: opens the strip when the item is the one
   * explained and it may be cleaned; anything else is left alone.
   */
  askCleanOf(path: string, from: FocusTarget): void {
    const sel = this.state.selection;
    if (!sel || sel.path !== path || !sel.cleanable || this.state.confirming) return;
    this.askClean(from);
  }

  /** "Cancel": closes the strip, unless a clean runs (its Stop ends that). */
  cancelClean(): void {
    if (!this.state.confirming || this.state.cleaning) return;
    this.set({ confirming: false }, this.confirmFrom);
  }

  /**
   * Escape on the explore screen closes what is open, innermost first: the panel's strip, the
   * confirmation of "Empty Trash" or of "Clean all safe", then the "What can I free?" view. A
   * running clean is left alone. false when it did nothing.
   */
  escape(): boolean {
    const { screen, confirming, cleaning, trashConfirming, batch, freeOpen } = this.state;
    if (screen !== "explore" || cleaning) return false;
    if (confirming) this.cancelClean();
    else if (trashConfirming) this.cancelEmptyTrash();
    else if (batch?.phase === "confirming") this.cancelCleanAllSafe();
    else if (freeOpen) this.closeFree();
    else return false;
    return true;
  }

  /**
   * "Confirm": one clean at a time. The back end answers at once and runs the clean in the
   * background; its outcome event ends it. Only a refusal ends it here: nothing ran then, and
   * no event follows.
   */
  async confirmClean(): Promise<void> {
    const target = this.state.selection;
    if (!target || this.state.cleaning) return;
    await this.startClean(target.path, "confirm");
  }

  /** Starts the clean of `path`; a refusal ends it at once, toasted, the focus on `refused`. */
  private async startClean(path: string, refused: FocusTarget): Promise<void> {
    this.set({ cleaning: true });
    this.cleanTarget = path;
    const outcomes = this.cleanOutcomes;
    try {
      await this.api.clean(path);
    } catch (e) {
      // An outcome that overtook the reply has already ended the clean.
      if (this.cleanOutcomes !== outcomes) return;
      this.cleanTarget = null;
      this.emptying = false;
      this.set({ cleaning: false }, refused);
      this.toast(errorMessage(e));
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
    const { cleaned, emptied, waiter } = this.endClean();
    const patch: Partial<PageState> = this.counted(outcome, emptied);
    // The scanned folder shrank by as much; a fresh view of it says so exactly.
    if (this.state.rootSize !== null)
      patch.rootSize = Math.max(0, this.state.rootSize - outcome.freed);
    if (waiter !== null) {
      // One item of "Clean all safe": the batch goes on, and refreshes everything at its end.
      this.set(patch);
      this.updateDisk();
      waiter({ freed: outcome.freed, method: outcome.method });
      return;
    }
    patch.cleaning = false;
    if (emptied) patch.trashConfirming = false;
    else if (cleaned !== null) Object.assign(patch, { confirming: false, selection: null });
    this.set(patch);
    this.toast(cleanToast(outcome));
    this.updateDisk();
    await this.refreshAfterClean(cleaned);
  }

  /** A clean failed or was stopped; what it removed before that is gone, so the view refreshes. */
  async onCleanError(message: string): Promise<void> {
    const { cleaned, emptied, waiter } = this.endClean();
    if (waiter !== null) {
      this.updateDisk();
      waiter({ error: message });
      return;
    }
    const patch: Partial<PageState> = { cleaning: false };
    if (emptied) patch.trashConfirming = false;
    else if (cleaned !== null) patch.confirming = false;
    this.set(patch);
    this.toast(message);
    this.updateDisk();
    await this.refreshAfterClean(cleaned);
  }

  /**
   * Counts an ended clean and says which it was: its path (null for a clean this page did not
   * start), whether it emptied the Trash, and the batch waiting for it, if any.
   */
  private endClean(): {
    cleaned: string | null;
    emptied: boolean;
    waiter: ((outcome: BatchOutcome) => void) | null;
  } {
    this.cleanOutcomes++;
    const cleaned = this.cleanTarget;
    const emptied = cleaned !== null && this.emptying;
    const waiter = cleaned !== null ? this.batchWaiter : null;
    this.cleanTarget = null;
    this.emptying = false;
    if (cleaned !== null) this.batchWaiter = null;
    return { cleaned, emptied, waiter };
  }

  /**
   * The header's totals once a clean freed `outcome`: a move to the Trash is counted apart, as it
   * frees nothing until the Trash is emptied; emptying it frees what it held, the moves included.
   */
  private counted(outcome: CleanOutcome, emptied: boolean): Partial<PageState> {
    const { freedTotal, trashedTotal } = this.state;
    if (emptied) return { freedTotal: freedTotal + outcome.freed, trashedTotal: 0 };
    if (outcome.method === "trash") return { trashedTotal: trashedTotal + outcome.freed };
    return { freedTotal: freedTotal + outcome.freed };
  }

  /**
   * Fetches the shown view again, or, when it is gone (the clean took it or a folder holding it),
   * the nearest folder above it that the tree still holds, up to the scan root; and what can be
   * freed. After a clean this page started, the focus goes back to where the strip was opened
   * from: the disk map, the "What can I free?" view when it shows, or else the list.
   */
  private async refreshAfterClean(cleaned: string | null): Promise<void> {
    if (cleaned !== null && this.state.freeOpen) {
      // The view's list takes the focus once it no longer holds what went.
      await Promise.all([this.refetchView(null), this.fetchReclaimable()]);
      this.set({}, "free");
      return;
    }
    const focus = cleaned === null ? null : this.confirmFrom === "chart" ? "chart" : "list";
    await Promise.all([this.refetchView(focus), this.fetchReclaimable()]);
  }

  /**
   * Fetches the shown view again, or the nearest folder above it the tree still holds, up to the
   * scan root; the focus then goes to `focus`. When none can be had, the last error is toasted.
   */
  private async refetchView(focus: FocusTarget | null): Promise<void> {
    const view = this.state.view;
    if (!view) return;
    let failure: unknown;
    let below: string | null = null;
    for (const path of nearestFirst(view.path, this.scanRoot)) {
      try {
        const fresh = await this.api.subtree(path);
        // Above a view that is gone, the keyboard's attention goes to the way back down to it.
        this.set(below === null ? { view: fresh } : { view: fresh, cursor: below }, focus);
        return;
      } catch (e) {
        failure = e;
      }
      below = path;
    }
    this.set({}, focus);
    this.toast(errorMessage(failure));
  }

  /** Shows a toast for TOAST_MS from now; a newer toast replaces it and gets its own full time. */
  private toast(text: string): void {
    if (this.toastTimer !== null) clearTimeout(this.toastTimer);
    this.set({ toastText: text });
    this.toastTimer = setTimeout(() => {
      this.toastTimer = null;
      this.set({ toastText: null });
    }, TOAST_MS);
  }

  /** The pointer went onto an item of the list or the map (null: off them); both mark it. */
  point(path: string | null): void {
    if (path !== this.state.pointed) this.set({ pointed: path });
  }

  /**
   * "Refresh" (or R): scans the folder `path` again and shows what is there now: the view
   * refetched (or, when the folder went and took the view with it, the nearest folder left), the
   * selection explained again, the volume's figures asked again. The focus then goes to `focus`.
   */
  async refresh(path: string, focus: FocusTarget | null = null): Promise<void> {
    if (this.state.refreshing !== null) return;
    const before = this.knownSize(path);
    this.set({ refreshing: path });
    let size: number;
    try {
      size = await this.api.refreshPath(path);
    } catch (e) {
      this.set({ refreshing: null });
      this.toast(errorMessage(e));
      return;
    }
    const shown = tildePath(path, this.homeShown());
    const patch: Partial<PageState> = { refreshing: null };
    if (before !== null && this.state.rootSize !== null)
      patch.rootSize = Math.max(0, this.state.rootSize + size - before);
    this.set(patch);
    this.toast(
      size === 0 ? `${shown} is no longer there` : `Refreshed ${shown} · now ${formatSize(size)}`,
    );
    this.updateDisk();
    void this.fetchReclaimable();
    const selection = this.state.selection;
    if (selection !== null && (within(selection.path, path) || within(path, selection.path)))
      this.reexplain(selection.path);
    await this.refetchView(focus);
  }

  /** The home folder as paths are shortened with it: none for a map of another computer. */
  homeShown(): string {
    return this.state.scanFile !== null ? "" : this.state.homePath;
  }

  /** The size the shown view or the selection gives for `path`, or null when neither has it. */
  private knownSize(path: string): number | null {
    const view = this.state.view;
    if (view) {
      for (const n of [view, ...view.children, ...view.children.flatMap((c) => c.children)])
        if (n.path === path) return n.size;
    }
    const sel = this.state.selection;
    return sel !== null && sel.path === path ? sel.size : null;
  }

  /** Explains the selected item again after it changed; gone, the panel empties. */
  private reexplain(path: string): void {
    const asked = ++this.selects;
    this.api.explain(path).then(
      (selection) => {
        if (asked === this.selects) this.set({ selection });
      },
      () => {
        if (asked === this.selects) this.set({ selection: null, confirming: false });
      },
    );
  }

  reveal(): void {
    const selection = this.state.selection;
    if (selection) this.api.reveal(selection.path).catch(ignore);
  }

  // --- what can be freed ---

  /** Forgets what could be freed in the map shown: a new map is asked again. */
  private noReclaimable(): Partial<PageState> {
    ++this.reclaimableAsks;
    const patch: Partial<PageState> = {
      reclaimable: null,
      reclaimableError: null,
      freeOpen: false,
      freeCursor: null,
      trashConfirming: false,
    };
    // A batch under way runs to its end, and shows its summary wherever the user is.
    if (this.state.batch?.phase !== "running") patch.batch = null;
    return patch;
  }

  /**
   * Asks what can be freed across the scan; only the latest answer applies. A map read from a
   * scan file can be looked at, not changed: nothing is asked for it.
   */
  async fetchReclaimable(): Promise<void> {
    const asked = ++this.reclaimableAsks;
    if (this.state.scanFile !== null) {
      this.set({ reclaimable: null, reclaimableError: null });
      return;
    }
    try {
      const answer = await this.api.reclaimable();
      if (asked !== this.reclaimableAsks) return;
      const valid = typeof answer === "object" && answer !== null && Array.isArray(answer.items);
      this.set({ reclaimable: valid ? answer : null, reclaimableError: null });
    } catch (e) {
      if (asked === this.reclaimableAsks)
        this.set({ reclaimable: null, reclaimableError: errorMessage(e) });
    }
  }

  /** The header's "✦ … reclaimable": opens the "What can I free?" view, asking again, or closes it. */
  toggleFree(): void {
    if (this.state.freeOpen) this.closeFree();
    else this.openFree();
  }

  openFree(): void {
    if (this.state.scanFile !== null || this.state.freeOpen) return;
    this.set({ freeOpen: true, confirming: false, freeCursor: null }, "free");
    void this.fetchReclaimable();
  }

  /**
   * Closes the view back to the map, the focus on the header's button; a batch's summary goes
   * with it. Not while a clean runs: its Stop ends it.
   */
  closeFree(): void {
    const { freeOpen, cleaning } = this.state;
    if (!freeOpen || cleaning) return;
    this.set(
      { freeOpen: false, trashConfirming: false, batch: null, confirming: false },
      "free-button",
    );
  }

  /** The listed safe items, which "Clean all safe" takes. */
  safeItems(): ReclaimableItem[] {
    const r = this.state.reclaimable;
    return r === null ? [] : byTier(r).safe;
  }

  /** "Clean all safe": opens its confirmation, which lists every item it takes. */
  askCleanAllSafe(): void {
    const items = this.safeItems();
    if (items.length === 0 || this.state.cleaning) return;
    this.set(
      {
        batch: { phase: "confirming", items, current: 0, stopping: false, results: [] },
        confirming: false,
        trashConfirming: false,
      },
      "free-confirm",
    );
  }

  cancelCleanAllSafe(): void {
    if (this.state.batch?.phase !== "confirming") return;
    this.set({ batch: null }, "free-all");
  }

  private patchBatch(patch: Partial<Batch>): void {
    const batch = this.state.batch;
    if (batch !== null) this.set({ batch: { ...batch, ...patch } });
  }

  /**
   * The confirmation's "Clean all": cleans the safe items one after another through the same
   * clean as a single item, each to its end. A failure is noted and the next item goes on; Stop
   * lets the current item end and starts no other. At the end the summary shows, and the map,
   * what can be freed and the volume's figures are asked again.
   */
  async cleanAllSafe(): Promise<void> {
    const start = this.state.batch;
    if (start?.phase !== "confirming" || this.state.cleaning) return;
    this.set({ cleaning: true, batch: { ...start, phase: "running" } }, "free-stop");
    const results: BatchResult[] = [];
    for (const [i, item] of start.items.entries()) {
      if (this.state.batch?.stopping) break;
      this.patchBatch({ current: i });
      const outcome = await this.cleanOne(item.path);
      results.push({ path: item.path, name: item.name, outcome });
      this.patchBatch({ results: [...results] });
    }
    const end: Partial<PageState> = {
      cleaning: false,
      batch: { ...start, ...this.state.batch, results, phase: "done", stopping: false },
    };
    // The panel no longer explains what went.
    const sel = this.state.selection;
    if (sel !== null && results.some((r) => !("error" in r.outcome) && within(sel.path, r.path)))
      end.selection = null;
    this.set(end, "free-done");
    this.updateDisk();
    await Promise.all([this.refetchView(null), this.fetchReclaimable()]);
  }

  /** Cleans one item of the batch: its outcome, or why it failed or was refused. */
  private cleanOne(path: string): Promise<BatchOutcome> {
    return new Promise((resolve) => {
      const outcomes = this.cleanOutcomes;
      this.batchWaiter = resolve;
      this.cleanTarget = path;
      this.api.clean(path).catch((e: unknown) => {
        // An outcome that overtook the reply has already answered.
        if (this.cleanOutcomes !== outcomes) return;
        this.cleanTarget = null;
        this.batchWaiter = null;
        resolve({ error: errorMessage(e) });
      });
    });
  }

  /** The batch's Stop: no item starts after the current one. */
  stopCleanAllSafe(): void {
    const batch = this.state.batch;
    if (batch?.phase === "running" && !batch.stopping) this.patchBatch({ stopping: true });
  }

  /** Puts the batch's summary away. */
  dismissBatch(): void {
    if (this.state.batch?.phase === "done") this.set({ batch: null }, "free");
  }

  /** "Empty Trash": opens its confirmation. */
  askEmptyTrash(): void {
    if (trashOf(this.state.reclaimable) === null || this.state.cleaning) return;
    this.set({ trashConfirming: true, confirming: false, batch: null }, "free-confirm");
  }

  cancelEmptyTrash(): void {
    if (!this.state.trashConfirming || this.state.cleaning) return;
    this.set({ trashConfirming: false }, "free-trash");
  }

  /** The Trash confirmation's "Confirm": the back end runs the Trash's own command. */
  async confirmEmptyTrash(): Promise<void> {
    const trash = trashOf(this.state.reclaimable);
    if (trash === null || !this.state.trashConfirming || this.state.cleaning) return;
    this.emptying = true;
    await this.startClean(trash.path, "free-confirm");
  }
}
