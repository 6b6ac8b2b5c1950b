// The page: one store of page-wide state and the parts that change it, wired together here: the
// platform and Full Disk Access (access.ts), the path field (completion.ts), the scan flow
// (scan.ts), moving about the map (explore.ts), the clean (cleaning.ts), the "What can I free?"
// view (free.ts), the stored scans and the comparison with one (history.ts), the volume's figures
// (disk.ts), the toast (toast.ts) and the undo of a move to the Trash (undo.ts). No DOM anywhere:
// the back end comes in as `Api`, local storage as `FlagStorage`, so the flow runs the same under test.
import type { Api } from "../api";
import type { EventHandler } from "../bridge";
import type { CleanOutcome } from "../types";
import { Access, type FlagStorage } from "./access";
import { Cleaning } from "./cleaning";
import { PathField } from "./completion";
import { Disk } from "./disk";
import { Explore } from "./explore";
import { Free } from "./free";
import { History } from "./history";
import { Scan } from "./scan";
import type { FocusTaker, FocusTarget, PageState, Progress } from "./state";
import { Store } from "./store";
import { Toast } from "./toast";
import { Undo } from "./undo";
import { Volumes } from "./volumes";

export { FDA_SKIP_KEY, type FlagStorage } from "./access";
export { GROWTH_TOP, HISTORY_OFF } from "./history";
export { LOAD_FAILED, POLL_MS } from "./scan";
export {
  initialState,
  slice,
  type Completion,
  type FocusTaker,
  type FocusTarget,
  type PageState,
  type Progress,
  type Screen,
} from "./state";
export { TOAST_MS, type ToastAction } from "./toast";
export { VOLUMES_MS } from "./volumes";

export type Listen = (event: string, handler: EventHandler) => () => void;

const ignore = () => {};

/**
 * The page's parts behind one object. Each part keeps its own bookkeeping to itself and changes
 * the shared state through the store; the screens get the parts whose calls they make and the
 * slices of `state` they draw.
 */
export class Page {
  private readonly store = new Store();
  /** The explore screen's toast: its button and whether the pointer or the keyboard holds it. */
  readonly toast = new Toast(this.store);
  private readonly disk: Disk;
  /** The platform, Full Disk Access and its onboarding. */
  readonly access: Access;
  /** The welcome screen's path field. */
  readonly field: PathField;
  readonly scan: Scan;
  /** Moving about the map, the selection, "Refresh". */
  readonly explore: Explore;
  /** The clean of one item and its confirmation strip. */
  readonly clean: Cleaning;
  /** The "What can I free?" view. */
  readonly free: Free;
  /** Putting back what a clean moved to the Trash. */
  readonly undo: Undo;
  /** The stored scans, "Compare with…" and "What grew?". */
  readonly history: History;
  /** The welcome screen's volumes. */
  readonly volumes: Volumes;

  constructor(
    private readonly api: Api,
    storage: FlagStorage | null,
    options: { inWindow?: boolean } = {},
  ) {
    const { store, toast } = this;
    store.state.inWindow = options.inWindow ?? false;
    this.access = new Access(store, api, storage);
    this.field = new PathField(store, api);
    this.disk = new Disk(store, api);
    const mapChanged = () => {
      this.disk.update();
      void this.free.fetch();
    };
    // The panel follows every change of the map, as the list and the disk map do.
    const refreshMap = async (focus: FocusTarget | null) => {
      await Promise.all([
        this.explore.refetchView(focus),
        this.free.fetch(),
        this.explore.follow(),
        this.history.mapChanged(),
      ]);
      this.explore.followView();
    };
    const updateDisk = () => this.disk.update();
    this.scan = new Scan(store, api, {
      closeField: () => this.field.close(),
      forgetFreeable: () => ({ ...this.free.forget(), ...this.history.forget() }),
      mapShown: () => {
        mapChanged();
        void this.explore.follow();
        this.explore.followView();
        void this.history.fetchStored();
      },
      showFree: () => this.free.open(),
    });
    this.explore = new Explore(store, api, toast, { mapChanged });
    this.undo = new Undo(store, api, toast, { updateDisk, refreshMap });
    this.clean = new Cleaning(store, api, toast, {
      updateDisk,
      refreshMap,
      undoFor: (path, outcome) => this.undo.actionFor(path, outcome),
    });
    this.free = new Free(store, api, {
      cleanOne: (path) => this.clean.cleanOne(path),
      emptyTrash: (path) => this.clean.emptyTrash(path),
      updateDisk,
      refreshMap,
    });
    this.history = new History(store, api, toast, {
      refetchView: (focus) => this.explore.refetchView(focus),
      explainAgain: () => this.explore.explainAgain(),
      startScan: () => this.scan.start(),
    });
    this.volumes = new Volumes(store, api, { startScan: () => this.scan.start() });
  }

  get state(): PageState {
    return this.store.state;
  }

  /** The scanned folder; going up never passes it. */
  get scanRoot(): string {
    return this.store.scanRoot;
  }

  subscribe(fn: () => void): () => void {
    return this.store.subscribe(fn);
  }

  /**
   * Start-up calls, issued together (on macOS the permission is asked once `platform` answers);
   * their failures leave the defaults.
   */
  start(): void {
    this.api.homeDir().then((path) => this.store.set({ homePath: path, scanPath: path }), ignore);
    this.api.ruleCount().then((n) => this.store.set({ rulesLoaded: n }), ignore);
    this.access.start();
    this.scan.resume();
    void this.history.fetchRecent();
    this.volumes.start();
  }

  /** Subscribes to the scan and clean events; the returned function releases them. */
  connect(listen: Listen): () => void {
    const off = [
      listen("scan-progress", (p) => this.scan.onProgress(p as Progress)),
      listen("scan-done", (p) => void this.scan.onDone(String(p))),
      listen("scan-error", (p) => this.scan.onError(String(p))),
      listen("clean-done", (p) => void this.clean.onDone(p as CleanOutcome)),
      listen("clean-error", (p) => void this.clean.onError(String(p))),
      listen("history-stored", (p) => this.history.onStored(p as { id?: unknown; root?: unknown })),
      listen("history-off", (p) => this.history.onOff(p as { reason?: unknown })),
    ];
    return () => off.forEach((f) => f());
  }

  dispose(): void {
    this.scan.dispose();
    this.volumes.dispose();
    this.toast.dispose();
    this.store.dispose();
  }

  /**
   * Whether `target` should take the focus now; true once per request. The element asks after
   * each render, so the focus moves when the element it goes to is in place.
   */
  takeFocus(target: FocusTarget): boolean {
    return this.store.takeFocus(target);
  }

  /**
   * `takeFocus` for a render of the state as it is now. Effects run a frame after their render,
   * and a render of an older state (a list about to be replaced) must not take the request.
   */
  focusTaker(): FocusTaker {
    const rendered = this.store.state;
    return (target) => rendered === this.store.state && this.store.takeFocus(target);
  }

  /** The focus request not yet taken, for tests. */
  get focusRequest(): FocusTarget | null {
    return this.store.focusRequest;
  }

  /** F5: the folder shown is scanned again, as its Refresh does. false off the map. */
  rescanShown(): boolean {
    const { screen, view } = this.store.state;
    if (screen !== "explore" || view === null) return false;
    void this.explore.refresh(view.path);
    return true;
  }

  /**
   * Escape on the explore screen closes what is open, innermost first: the panel's strip, the
   * confirmation of "Empty Trash" or of "Clean all safe", then the "What can I free?" view; the
   * list of "Compare with…" first of all, and the "What grew?" view last. A running clean is left
   * alone. false when it did nothing.
   */
  escape(): boolean {
    const { screen, confirming, cleaning, trashConfirming, batch, freeOpen } = this.store.state;
    if (screen !== "explore" || cleaning) return false;
    if (this.store.state.compareOpen) this.history.closeMenu();
    else if (confirming) this.clean.cancel();
    else if (trashConfirming) this.free.cancelEmptyTrash();
    else if (batch?.phase === "confirming") this.free.cancelCleanAllSafe();
    else if (freeOpen) this.free.close();
    else if (this.store.state.grewOpen) this.history.closeGrew();
    else return false;
    return true;
  }
}
