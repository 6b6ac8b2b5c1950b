// The "What can I free?" view and "Clean all safe": what the header's button counts, the order
// of the items, the state of a batch of cleans and every text they show. Pure, so the page and
// the screens share it and it is tested without a DOM.
import { formatSize, tierLabel } from "./format";
import { freeable, freedNothing, present } from "./panel";
import type { BatchItem, Reclaimable, ReclaimableItem, TrashInfo } from "./types";
import type { UndoAll } from "./undoing";

/** How one item of a batch ended: what its clean measured and how, or why it failed. */
export type BatchOutcome =
  | {
      freed: number;
      reclaimed: number;
      in_trash: number;
      method: string;
      detail: string;
      /** Where a move put the item in the Trash; null or absent when it cannot be undone. */
      trash_entry?: string | null;
    }
  | { error: string };

export interface BatchResult {
  path: string;
  name: string;
  outcome: BatchOutcome;
}

/** "Clean all safe", from its confirmation to its summary. */
export interface Batch {
  phase: "confirming" | "running" | "done";
  /** The safe items, in the order they are cleaned. */
  items: readonly BatchItem[];
  /** The item being cleaned while running. */
  current: number;
  /** Stop was pressed: no item starts after the current one. */
  stopping: boolean;
  /** One per item tried, in order. */
  results: readonly BatchResult[];
  /** "Undo all" once the batch ended: absent until it is pressed. */
  undo?: UndoAll;
}

/** The Trash of the answer, or null when it has none (an older back end leaves the field out). */
export function trashOf(r: Reclaimable | null): TrashInfo | null {
  const t = r?.trash;
  return t && typeof t.path === "string" && t.size > 0 ? t : null;
}

/**
 * What the header's button counts: what cleaning every safe and caution item gives back (each
 * one's size less what hard links keep), and what emptying the Trash does.
 */
export function reclaimableTotal(r: Reclaimable | null): number {
  if (r === null) return 0;
  const trash = trashOf(r);
  return r.totals.safe.size + r.totals.caution.size + (trash ? freeable(trash) : 0);
}

/** The header's button: "✦ 14.2 GB reclaimable". */
export function reclaimableLabel(r: Reclaimable | null): string {
  return `✦ ${formatSize(reclaimableTotal(r))} reclaimable`;
}

/** The listed items by tier, each largest first as the back end sends them. */
export function byTier(r: Reclaimable): { safe: ReclaimableItem[]; caution: ReclaimableItem[] } {
  return {
    safe: r.items.filter((i) => i.tier === "safe"),
    caution: r.items.filter((i) => i.tier === "caution"),
  };
}

/**
 * The safe items "Clean all safe" takes: every one found, listed or not, so that its total is the
 * safe total; none before the answer. (An answer without them: the listed ones.)
 */
export function safeItemsOf(r: Reclaimable | null): BatchItem[] {
  if (r === null) return [];
  return Array.isArray(r.safe_items) ? r.safe_items : byTier(r).safe;
}

/** The folder that holds `path` ("/" for an item at the top). */
export function folderOf(path: string): string {
  const cut = path.replace(/\/+$/, "").lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
}

/** "1 item", "3 items". */
export function items(n: number): string {
  return `${n} ${n === 1 ? "item" : "items"}`;
}

/** The view's line under its heading: the totals of both tiers, and the Trash. */
export function totalsLine(r: Reclaimable): string {
  const parts = [
    `${formatSize(r.totals.safe.size)} safe (${items(r.totals.safe.count)})`,
    `${formatSize(r.totals.caution.size)} caution (${items(r.totals.caution.count)})`,
  ];
  const trash = trashOf(r);
  if (trash !== null) parts.push(`${formatSize(trash.size)} in the Trash`);
  return parts.join(" · ");
}

/**
 * The two figures under the totals: what the owners' own cleaners free at once, and what goes to
 * the Trash and is freed only once it is emptied. null when the answer does not tell them.
 */
export function freesLine(r: Reclaimable): string | null {
  const f = r.frees;
  if (!f || !(f.now + f.after_emptying_trash > 0)) return null;
  const parts: string[] = [];
  if (f.now > 0) parts.push(`${formatSize(f.now)} is freed at once by the tools' own cleaners`);
  if (f.after_emptying_trash > 0)
    parts.push(
      `${formatSize(f.after_emptying_trash)} goes to the Trash and is freed only once you empty it`,
    );
  return `${parts.join("; ")}.`;
}

/** The note under the list when the back end listed only the largest items. */
export function leftOutNote(r: Reclaimable): string | null {
  if (!(r.left_out > 0)) return null;
  return (
    `And ${items(r.left_out)} more, too small to list here: they are counted in the totals, ` +
    "and Clean all safe takes the safe ones too."
  );
}

/** The note that says which trees the system manages were left out, when the scan holds any. */
export function systemLeftOutNote(r: Reclaimable): string | null {
  return typeof r.system_left_out === "string" && r.system_left_out !== ""
    ? r.system_left_out
    : null;
}

/**
 * The line under an item's name: its rule (for a part, the place's, with what stays there), and
 * what comes back after a clean.
 */
export function whatComesBack(item: ReclaimableItem): string {
  const rule = item.part === true ? `Part of ${item.rule}, without what needs care` : item.rule;
  return present(item.regenerates) ? `${rule} · ${item.regenerates}` : rule;
}

/**
 * What a screen reader says for one item: what its row shows, in its order (name, folder, rule
 * and what comes back, the batch's mark when it has one, size), then the tier.
 */
export function freeItemDescription(
  item: ReclaimableItem,
  where: string,
  mark: string | null = null,
): string {
  const parts = [item.name, where, whatComesBack(item)];
  if (mark !== null) parts.push(mark);
  parts.push(formatSize(freeable(item)), tierLabel(item.tier));
  return parts.join(", ");
}

/** What cleaning `list` gives back: the sum of what each item's clean frees. */
export function safeSize(list: readonly BatchItem[]): number {
  return list.reduce((sum, i) => sum + freeable(i), 0);
}

export function cleanAllLabel(list: readonly BatchItem[]): string {
  return `✦ Clean all safe · ${formatSize(safeSize(list))}`;
}

/** The first line of the batch's confirmation; the items are listed under it. */
export function cleanAllQuestion(list: readonly BatchItem[]): string {
  return (
    `Clean ${list.length === 1 ? "this safe item" : `these ${list.length} safe items`}, ` +
    `${formatSize(safeSize(list))} in all? Each runs its official cleaner where it has one, ` +
    "else moves to the Trash (undoable). Caution items are left alone."
  );
}

/** The confirmation of "Empty Trash": the command, and that nothing comes back. */
export function emptyTrashSentence(trash: TrashInfo): string {
  const how = present(trash.cleaner_display) ? `Runs ${trash.cleaner_display}` : "Empties it";
  return `${how}: everything in the Trash (${formatSize(trash.size)}) is deleted for good.`;
}

/**
 * "Freed 1.2 GB · 300 MB waiting in the Trash": what the volume got back, and what leaves the
 * disk only once the Trash is emptied.
 */
export function freedText(freed: number, trashed: number): string {
  return `Freed ${formatSize(freed)} · ${formatSize(trashed)} waiting in the Trash`;
}

/** What the batch's cleans gave the volume back and left waiting in the Trash so far. */
export function batchSizes(batch: Batch): { freed: number; trashed: number } {
  let freed = 0;
  let trashed = 0;
  for (const { outcome } of batch.results) {
    if ("error" in outcome) continue;
    freed += outcome.reclaimed;
    trashed += outcome.in_trash;
  }
  return { freed, trashed };
}

/** The items whose own cleaner ran and freed nothing, with what it said. */
export function batchInVain(batch: Batch): Array<{ name: string; path: string; detail: string }> {
  return batch.results.flatMap((r) =>
    !("error" in r.outcome) && freedNothing(r.outcome)
      ? [{ name: r.name, path: r.path, detail: r.outcome.detail }]
      : [],
  );
}

export function batchFailures(batch: Batch): Array<{ name: string; path: string; error: string }> {
  return batch.results.flatMap((r) =>
    "error" in r.outcome ? [{ name: r.name, path: r.path, error: r.outcome.error }] : [],
  );
}

/** The running batch's line: which item it is on, and its total so far. */
export function batchProgress(batch: Batch): string {
  const item = batch.items[batch.current];
  const { freed, trashed } = batchSizes(batch);
  const on = item ? `: ${item.name}` : "";
  const what = batch.stopping ? "Stopping after" : "Cleaning";
  return (
    `${what} ${batch.current + 1} of ${batch.items.length}${on}… ` +
    `So far: ${freedText(freed, trashed)}`
  );
}

/**
 * The summary's headline: how many items were cleaned (an item whose cleaner freed nothing was
 * not), how many freed nothing, and whether Stop cut the batch short.
 */
export function batchHeadline(batch: Batch): string {
  const inVain = batchInVain(batch).length;
  const cleaned = batch.results.filter((r) => !("error" in r.outcome)).length - inVain;
  const total = batch.items.length;
  const count =
    cleaned === total && total > 1
      ? `All ${total} safe items cleaned`
      : cleaned === 1 && total === 1
        ? "The safe item cleaned"
        : `${cleaned} of ${total} safe ${total === 1 ? "item" : "items"} cleaned`;
  const headline = inVain > 0 ? `${count} · ${inVain} freed nothing` : count;
  return batch.results.length < total ? `Stopped · ${headline}` : headline;
}

/** The status of one listed item in the batch, for its row; null while it is not reached. */
export function batchMark(batch: Batch | null, path: string): string | null {
  if (batch === null || batch.phase === "confirming") return null;
  const result = batch.results.find((r) => r.path === path);
  if (result) {
    const o = result.outcome;
    if ("error" in o) return "Failed";
    if (freedNothing(o)) return "Freed nothing";
    if (batch.undo?.results.some((u) => u.path === path && u.error === null)) return "Put back";
    return o.method === "trash" ? "Moved to Trash" : "Freed";
  }
  if (batch.phase === "running" && batch.items[batch.current]?.path === path) return "Cleaning…";
  return null;
}
