// Records exchanged with the back end. Keys are the JSON keys the back end writes.

/** What `platform` answers: the system the back end was built for. */
export type Platform = "linux" | "macos";

export type Tier = "safe" | "caution" | "your-files" | "system" | "unknown";

/** One node of a size-limited view of the scan tree, as `subtree` answers it. */
export interface SubNode {
  name: string;
  path: string;
  size: number;
  /** Of `size`, what hard links from outside it keep on the disk. */
  shared: number;
  is_dir: boolean;
  tier: Tier;
  rule_name: string | null;
  children: SubNode[];
  truncated_count: number;
  truncated_size: number;
  /**
   * The folder's files that have no place of their own on the map, as one child ("3 files"): not
   * an entry of its own, so nothing opens, explains, shows or cleans it. Its path is the folder's
   * with a last part that names nothing (see `looseFolder`).
   */
  loose: boolean;
  /** A folder that could not be opened: what it holds is unknown, and it is never cleaned. */
  unreadable: boolean;
  /**
   * The newest modification time (seconds since the epoch) of the item and of anything below it,
   * as the scan read it; null when unknown, and for a folder's files shown together.
   */
  touched?: number | null;
  /**
   * Only while a comparison is set: the size it had in the scan compared, or null when that scan
   * did not store it (it was not there, or smaller than the scan's `threshold`).
   */
  was?: number | null;
  /**
   * Set by the page, never the back end, on a child it draws that the view does not list (see
   * `shownChildren`), which is `loose` too: a folder's summed smaller items ("rest", from
   * `truncated_count` and `truncated_size`), or the space the folder itself takes ("own").
   */
  drawn?: "rest" | "own";
}

/** What `explain` says about one path; shown in the detail panel. */
export interface Explanation {
  path: string;
  name: string;
  size: number;
  /** Of `size`, what hard links from outside it keep on the disk: a clean frees the rest. */
  shared: number;
  is_dir: boolean;
  tier: Tier;
  title: string;
  what: string;
  regenerates: string | null;
  cleaner_display: string | null;
  owner: string | null;
  owner_installed: boolean | null;
  modified_days: number | null;
  protected: boolean;
  cleanable: boolean;
  from_rule: boolean;
  /** True when the clean runs the owner's command; false when it moves the item to the Trash. */
  cleaner_runs: boolean;
  /** The cleanup command's program when it isn't installed here ("pnpm"): the clean moves to Trash. */
  cleaner_missing: string | null;
  /** Names of places inside, marked caution, that a clean of this item takes along. */
  cautious_inside: readonly string[];
  /**
   * Why no clean is offered where neither the tier nor protection says it (a tree the system
   * manages, a part of a place cleaned only as a whole); null otherwise.
   */
  kept_reason?: string | null;
  /** Set by the page, never the back end, for the files of a folder shown as one child. */
  loose?: true;
  /** How it changed since the scan compared ("Grew by 2.3 GB since 14 Dec"); null without one. */
  grew?: { by: number; since: number; text: string } | null;
  /** A place a clean emptied that holds bytes again ("Came back: 1.2 GB since…"), or null. */
  came_back?: { size: number; cleaned: number; text: string } | null;
}

/** How a clean went: by the owner's own cleanup command, or by a move to the Trash. */
export type CleanMethod = "official-cleaner" | "trash";

/** What "scan-error" carries for a scan that was stopped: the page says nothing about it. */
export const SCAN_CANCELLED = "cancelled";

export interface CleanOutcome {
  /** What the map holds less at the item. */
  freed: number;
  /** What the volume has back now (nothing for a move to the Trash). */
  reclaimed: number;
  /** What now waits in the Trash and leaves the disk once it is emptied. */
  in_trash: number;
  method: CleanMethod;
  detail: string;
  /** Where a move put the item in the Trash; null when nothing went there. */
  trash_entry?: string | null;
}

/** Result of `restore`: the item is back at `path`, `size` bytes as measured again. */
export interface Restored {
  path: string;
  size: number;
  detail: string;
}

/** Result of `disk_stats` (null when the figures cannot be had). */
export interface DiskStats {
  total: number;
  free: number;
  /** The volume's used bytes, as df counts them. */
  used: number;
  /** A whole filesystem is mounted at the folder asked about: the folder is the volume. */
  volume_top: boolean;
  /** The volume may share blocks between files, copies and snapshots (btrfs, ZFS, XFS…). */
  shares_blocks: boolean;
  /**
   * The volume's used bytes that the scan did not count, never below 0; null unless the path is
   * the scanned folder and a whole filesystem is mounted there.
   */
  unseen: number | null;
}

/** Where a map read from a scan file came from, as `scan_info` tells it. */
export interface ScanFileInfo {
  /** The scan file's path on this computer. */
  path: string;
  /** The program that wrote it ("ncdu 1.18"), or "" when it does not say. */
  made_by: string;
  /** When the scan was made, in seconds since the epoch; 0 when unknown. */
  timestamp: number;
}

/** What `scan_info` answers: whether a scan runs, and what the stored tree is of. */
export interface ScanInfo {
  scanning: boolean;
  /** The stored tree's root, or null before the first scan. */
  root: string | null;
  /** Set when the stored tree was read from a scan file: the map can be looked at, not changed. */
  scan_file: ScanFileInfo | null;
  /** The places the stored scan could not read; missing from a back end that does not count. */
  errors?: number;
  /** What the launch asked to see once its scan is done (`kestrin --free`), until a scan of the page's own. */
  then_show?: "free" | null;
}

/** What `list_folders` answers: the names of a folder's subfolders, sorted. */
export interface FolderList {
  folders: string[];
  /** Some were left out (the folder holds too many). */
  more: boolean;
}

/** One item of the `reclaimable` answer: something a rule names safe or caution that may be cleaned. */
export interface ReclaimableItem {
  path: string;
  name: string;
  size: number;
  /** Of `size`, what hard links from outside it keep on the disk. */
  shared: number;
  tier: "safe" | "caution";
  /** The name of the rule that names it. */
  rule: string;
  /** What comes back after a clean, and how; null when the rule does not say. */
  regenerates: string | null;
  /** The owner's own cleanup command, as shown; null when a clean moves it to the Trash. */
  cleaner_display: string | null;
  /** A clean runs the owner's command (frees at once); else it moves the item to the Trash. */
  cleaner_runs: boolean;
  /**
   * A part of the place its rule names, which holds places marked caution elsewhere: its clean
   * moves it alone to the Trash and leaves those where they are.
   */
  part?: boolean;
}

/** One of the safe items that "Clean all safe" takes. */
export type BatchItem = Pick<ReclaimableItem, "path" | "name" | "size" | "shared">;

export interface TierTotal {
  size: number;
  count: number;
}

/** The home's Trash, when the scanned tree holds it with something in it. */
export interface TrashInfo {
  path: string;
  size: number;
  /** Of `size`, what hard links from outside the Trash keep on the disk. */
  shared: number;
  /** The command that empties it, as shown. */
  cleaner_display: string;
}

/** What `reclaimable` answers: everything that can be freed across the scan. */
export interface Reclaimable {
  /** Outermost only, largest first, at most 200. */
  items: ReclaimableItem[];
  /** Every safe item found, listed or not, largest first: what "Clean all safe" takes. */
  safe_items?: BatchItem[];
  /** Over every item found, listed or not. */
  totals: { safe: TierTotal; caution: TierTotal };
  /** Items found beyond those listed. */
  left_out: number;
  /** The line that says which trees the system manages were left out, or null. */
  system_left_out?: string | null;
  /** Of every item found: what their cleans free at once, and only once the Trash is emptied. */
  frees?: { now: number; after_emptying_trash: number };
  /** Missing or null when there is no Trash to empty. */
  trash?: TrashInfo | null;
}

/** One folder `search` found. */
export interface FoundFolder {
  name: string;
  path: string;
  size: number;
  tier: Tier;
  rule_name: string | null;
}

/** One stored scan, as `history` lists them (newest first). */
export interface StoredScan {
  id: number;
  /** The folder as it was asked for. */
  root: string;
  /** When the scan started, in seconds since the epoch. */
  time: number;
  total: number;
  entries: number;
  errors: number;
}

/** The scan the tree shown is compared with, as `compare` answers. */
export interface ComparedScan {
  id: number;
  root: string;
  time: number;
  total: number;
  /** Items smaller than this were not stored with it: of them it knows nothing. */
  threshold: number;
}

/** One place of the `growth` answer. */
export interface GrowthItem {
  path: string;
  name: string;
  size: number;
  /** Its size in the scan compared; null when that scan did not store it. */
  was: number | null;
  /** Bytes more now than then (negative: fewer). */
  by: number;
  is_dir: boolean;
  tier: Tier;
  rule_name: string | null;
}

/** What `search` answers: the largest matches, and how many folders matched in all. */
export interface SearchResult {
  matches: FoundFolder[];
  total: number;
}

/** What `growth` answers: the places that grew most since the scan compared, outermost first. */
export interface Growth {
  since: ComparedScan;
  items: GrowthItem[];
}
