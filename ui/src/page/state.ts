// What the screens draw: the page-wide state every part of the page reads, and its start value.
// The parts change it through the store (store.ts); the screens get their slices of it as props.
import type {
  ComparedScan,
  DiskStats,
  Explanation,
  Platform,
  Reclaimable,
  Growth,
  ScanFileInfo,
  StoredScan,
  SubNode,
} from "../types";
import type { Batch } from "../freeing";
import { BY_SIZE, NO_FILTERS, type Filters, type SortOrder } from "../listing";
import type { VolumeRecord } from "../volumes";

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
  | "free-button"
  | "compare-button"
  | "compare-menu"
  | "grew"
  | "grew-button"
  | "forget-confirm";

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
  /** Bytes measured so far: never more than the scan's total. */
  bytes: number;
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
  /** The places the scan shown could not read (folders it could not open...), as it counted them. */
  unreadPlaces: number;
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
  /**
   * The items whose own cleaner ran and freed nothing, with what it said: the panel offers each
   * the Trash instead while it is selected.
   */
  trashOffers: ReadonlyArray<{ path: string; detail: string }>;
  /** A clean this page started runs: one item's, the Trash's emptying, or a batch's. */
  cleaning: boolean;
  /** Bytes the cleans gave the volume back, as measured: owners' cleaners, emptying the Trash. */
  freedTotal: number;
  /**
   * Bytes the cleans left waiting in the Trash, apart from what they freed: they take space until
   * the Trash is emptied, which sets this back to 0.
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
  /** The label of the toast's button, or null when it has none. */
  toastAction: string | null;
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
  /** The volume figures of the folder being scanned, for its progress; null until they answer. */
  scanDisk: DiskStats | null;
  /** Why the volume's figures could not be had (the back end's message), or null. */
  diskUnknown: string | null;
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
  /** The item list's order and filters, kept while the user moves about the map. */
  listOrder: SortOrder;
  listFilters: Filters;
  /** The newest stored scan of each folder, for the welcome screen; null until `history` answers. */
  recentScans: StoredScan[] | null;
  /** The stored scans of the folder shown, newest first, for "Compare with…"; null until asked. */
  storedScans: StoredScan[] | null;
  /** Why they could not be had (the back end's message), or null. */
  storedScansError: string | null;
  /** The id the back end stored the scan shown under, once it told ("history-stored"). */
  shownScanId: number | null;
  /** The list of "Compare with…" is open. */
  compareOpen: boolean;
  /** The scan the map is compared with; null while the map shows sizes alone. */
  comparison: ComparedScan | null;
  /** The "What grew?" view shows in place of the disk map. */
  grewOpen: boolean;
  /** The last `growth` answer; null before it and after a failure. */
  growth: Growth | null;
  growthError: string | null;
  /** Why the application keeps no history, as it said once; null while it keeps it. */
  historyOff: string | null;
  /** The question of "Forget history…" is open on the welcome screen. */
  forgetAsked: boolean;
  /** The welcome screen's volumes; null until `volumes` first answers. */
  volumes: VolumeRecord[] | null;
  /** Why the last ask for them failed (the back end's message), or null. */
  volumesError: string | null;
}

export function initialState(): PageState {
  return {
    screen: "welcome",
    homePath: "",
    scanPath: "",
    rulesLoaded: 0,
    progress: { entries: 0, errors: 0, bytes: 0 },
    starting: false,
    scanRunning: false,
    errorText: null,
    scanSeconds: null,
    unreadPlaces: 0,
    view: null,
    cursor: null,
    selection: null,
    confirming: false,
    trashOffers: [],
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
    toastAction: null,
    fdaGranted: null,
    platform: null,
    scanTarget: null,
    inWindow: false,
    completion: null,
    choosing: false,
    disk: null,
    scanDisk: null,
    diskUnknown: null,
    rootSize: null,
    scanFile: null,
    refreshing: null,
    pointed: null,
    listOrder: BY_SIZE,
    listFilters: NO_FILTERS,
    recentScans: null,
    storedScans: null,
    storedScansError: null,
    shownScanId: null,
    compareOpen: false,
    comparison: null,
    grewOpen: false,
    growth: null,
    growthError: null,
    historyOff: null,
    forgetAsked: false,
    volumes: null,
    volumesError: null,
  };
}

/**
 * Takes the focus request for `target` (true once per request), made for one render: it takes
 * none once the state has moved on from the one that render drew.
 */
export type FocusTaker = (target: FocusTarget) => boolean;

/** The part of the state (or of a screen's props) that a screen draws: `keys` and no more. */
export function slice<T extends object, K extends keyof T>(
  from: T,
  keys: readonly K[],
): Pick<T, K> {
  return Object.fromEntries(keys.map((k) => [k, from[k]])) as Pick<T, K>;
}
