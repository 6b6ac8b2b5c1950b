// Typed wrappers of the back-end commands. Each sends exactly the argument
// keys of its command; every view the page fetches is 2 levels deep with at
// most 48 children a level.
import type {
  DiskStats,
  Explanation,
  ComparedScan,
  FolderList,
  Growth,
  Platform,
  Reclaimable,
  Restored,
  ScanInfo,
  SearchResult,
  StoredScan,
  SubNode,
} from "./types";
import type { VolumeRecord } from "./volumes";

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export const VIEW_DEPTH = 2;
export const VIEW_TOP = 48;
export const SEARCH_LIMIT = 50;

export function makeApi(invoke: Invoke) {
  return {
    homeDir: () => invoke("home_dir", {}) as Promise<string>,
    ruleCount: () => invoke("rule_count", {}) as Promise<number>,
    platform: () => invoke("platform", {}) as Promise<Platform>,
    fdaStatus: () => invoke("fda_status", {}) as Promise<boolean>,
    diskStats: (path: string) => invoke("disk_stats", { path }) as Promise<DiskStats | null>,
    /** A folder, "~" or "~/…", or a scan file in ncdu's JSON format. */
    startScan: (path: string) => invoke("start_scan", { path }) as Promise<null>,
    scanInfo: () => invoke("scan_info", {}) as Promise<ScanInfo>,
    cancelScan: () => invoke("cancel_scan", {}) as Promise<null>,
    subtree: (path: string, depth = VIEW_DEPTH, top = VIEW_TOP) =>
      invoke("subtree", { path, depth, top }) as Promise<SubNode>,
    /** The largest folders of the scan whose names hold `query`, without case. */
    search: (query: string, limit = SEARCH_LIMIT) =>
      invoke("search", { query, limit }) as Promise<SearchResult>,
    explain: (path: string) => invoke("explain", { path }) as Promise<Explanation>,
    /** Starts a clean; its outcome arrives later as "clean-done" or "clean-error". */
    clean: (path: string) => invoke("clean_path", { path }) as Promise<null>,
    /** Starts a move of the item to the Trash, whatever its rule's cleaner: after one that freed nothing. */
    cleanToTrash: (path: string) => invoke("clean_path", { path, to_trash: true }) as Promise<null>,
    /** Puts back an item that a clean moved to the Trash, at the path it was cleaned from. */
    restore: (path: string) => invoke("restore", { path }) as Promise<Restored>,
    cancelClean: () => invoke("cancel_clean", {}) as Promise<null>,
    /** Everything across the scan that a rule names safe or caution and that may be cleaned. */
    reclaimable: () => invoke("reclaimable", {}) as Promise<Reclaimable>,
    /** Scans one folder of the stored tree again; answers its new size (0: it is gone). */
    refreshPath: (path: string) => invoke("refresh_path", { path }) as Promise<number>,
    /** The subfolders of `path`; with a `prefix`, only those whose names begin with it. */
    listFolders: (path: string, prefix?: string) =>
      invoke("list_folders", prefix ? { path, prefix } : { path }) as Promise<FolderList>,
    /** The desktop's folder chooser; the window alone has it. null when nothing was chosen. */
    pickFolder: () => invoke("pick_folder", {}) as Promise<string | null>,
    reveal: (path: string) => invoke("reveal", { path }) as Promise<null>,
    openFullDiskAccess: () => invoke("open_full_disk_access", {}) as Promise<null>,
    /** The stored scans, newest first; of one folder when `root` is given. */
    history: (root?: string) =>
      invoke("history", root === undefined ? {} : { root }) as Promise<StoredScan[]>,
    /** Compares the tree shown with a stored scan of its folder; null ends the comparison. */
    compare: (id: number | null) => invoke("compare", { with: id }) as Promise<ComparedScan | null>,
    /** The places that grew most since the scan compared. */
    growth: (top: number) => invoke("growth", { top }) as Promise<Growth>,
    forgetHistory: () => invoke("forget_history", {}) as Promise<null>,
    /** The mounted volumes a scan may start from, with their figures. */
    volumes: () => invoke("volumes", {}) as Promise<VolumeRecord[]>,
  };
}

export type Api = ReturnType<typeof makeApi>;
