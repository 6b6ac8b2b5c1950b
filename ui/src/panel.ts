// Texts of the detail panel and of the clean that it offers.
import { formatSize, groupDigits, lastTouched } from "./format";
import { baseName, looseFolder, restPath } from "./paths";
import type { CleanOutcome, Explanation, SubNode } from "./types";

/** A text field counts only when it holds a non-empty string. */
export function present(value: string | null | undefined): value is string {
  return typeof value === "string" && value !== "";
}

export interface DetailRow {
  label: string;
  value: string;
  /** Extra class of the value cell. */
  cls?: "orphan" | "mono";
}

export function detailRows(e: Explanation): DetailRow[] {
  const rows: DetailRow[] = [{ label: "Size", value: formatSize(e.size) }];
  if (present(e.regenerates)) rows.push({ label: "Comes back?", value: e.regenerates });
  if (present(e.owner)) {
    rows.push(
      e.owner_installed === false
        ? { label: "Owned by", value: e.owner, cls: "orphan" }
        : { label: "Owned by", value: e.owner },
    );
  }
  if (e.modified_days !== null && e.modified_days !== undefined) {
    rows.push({ label: "Last touched", value: lastTouched(e.modified_days) });
  }
  if (present(e.cleaner_display))
    rows.push({ label: "Official cleaner", value: e.cleaner_display, cls: "mono" });
  return rows;
}

/** What a clean of an item gives back: its size less what hard links from outside keep. */
export function freeable(item: { size: number; shared?: number }): number {
  return Math.max(0, item.size - (item.shared ?? 0));
}

/** An explanation's parts when nothing is known of an item beyond its name, size and text. */
export const NOTHING_MORE = {
  regenerates: null,
  cleaner_display: null,
  owner: null,
  owner_installed: null,
  modified_days: null,
  protected: false,
  cleanable: false,
  from_rule: false,
  cleaner_runs: false,
  cleaner_missing: null,
  cautious_inside: [],
  kept_reason: null,
} satisfies Partial<Explanation>;

/**
 * The name of what the map and the list draw for the space a folder without files of its own takes
 * itself (its own blocks, which the back end folds into a folder's "N files" child where it has
 * one).
 */
export const FOLDER_ITSELF = "Folder itself";

/** A child drawn for what is no entry of its own: neutral, not a folder, nothing below it. */
function drawnPart(drawn: "rest" | "own", name: string, path: string, size: number): SubNode {
  return {
    name,
    path,
    size,
    shared: 0,
    is_dir: false,
    tier: "unknown",
    rule_name: null,
    children: [],
    truncated_count: 0,
    truncated_size: 0,
    loose: true,
    unreadable: false,
    drawn,
  };
}

/**
 * The child the map and the list draw for what a view sums up past its largest children, or null
 * when it sums up nothing.
 */
export function restNode(folder: SubNode): SubNode | null {
  if (!(folder.truncated_count > 0)) return null;
  const n = folder.truncated_count;
  return drawnPart(
    "rest",
    `${groupDigits(n)} smaller ${n === 1 ? "item" : "items"}`,
    restPath(folder.path),
    folder.truncated_size,
  );
}

/**
 * A folder's children as the list draws them: its listed ones, then the rest summed. The map
 * (`withOwn`) then draws what is left of its size too (the folder's own blocks, where no "N files"
 * child holds them: a few kilobytes that would only crowd the list), so that its ring holds the
 * whole folder.
 */
export function shownChildren(folder: SubNode, withOwn = false): SubNode[] {
  if (!folder.is_dir) return folder.children;
  const out = [...folder.children];
  const rest = restNode(folder);
  if (rest !== null) out.push(rest);
  const left = folder.size - out.reduce((sum, n) => sum + n.size, 0);
  if (withOwn && left > 0 && !folder.unreadable)
    out.push(drawnPart("own", FOLDER_ITSELF, `${restPath(folder.path)}\u0000`, left));
  return out;
}

/** What the panel says of a child that stands for no entry of its own. */
function looseWhat(node: SubNode): string {
  const folder = baseName(looseFolder(node.path));
  if (node.drawn === "rest")
    return (
      `The smallest items in ${folder}, added up: the map shows each folder's largest items one ` +
      "by one and sums up the rest here. Open the folder in the file manager to see them all."
    );
  if (node.drawn === "own")
    return (
      `The space ${folder} itself takes on the disk: the list of the names it holds. It goes ` +
      "when the folder goes."
    );
  return (
    `Files directly in ${folder}, shown together: none of them is large enough for a place of ` +
    "its own on the map. With them is the space the folder itself takes. Open the folder in the " +
    "file manager to see them one by one."
  );
}

/**
 * What the panel says of a folder's files shown as one child ("3 files"), or of its summed smaller
 * items: made here, since no command explains what is not an entry of its own; nothing is offered
 * for it.
 */
export function looseExplanation(node: SubNode): Explanation {
  return {
    path: node.path,
    name: node.name,
    size: node.size,
    shared: 0,
    is_dir: false,
    tier: "unknown",
    title: node.name,
    what: looseWhat(node),
    ...NOTHING_MORE,
    loose: true,
  };
}

/**
 * An item no rule knows is moved to the Trash after a question that names it; "✦ Clean safely"
 * is for what a rule calls safe or caution.
 */
export function isPlainMove(e: Explanation): boolean {
  return e.tier === "unknown";
}

export function cleanButtonLabel(e: Explanation): string {
  return isPlainMove(e) ? "Move to Trash…" : `✦ Clean safely · free ${formatSize(freeable(e))}`;
}

/**
 * The question before an item no rule knows goes to the Trash: the item by its name and size, what
 * is not known of it, how to get it back, and what it takes along that is handled with more care.
 */
export function trashQuestion(e: Explanation): string {
  const what = e.is_dir ? "folder" : "file";
  const along =
    e.cautious_inside.length > 0
      ? ` It also takes ${nameList(e.cautious_inside)}, marked caution.`
      : "";
  return (
    `Move “${e.name}” (${formatSize(e.size)}) to the Trash? No rule says what this ${what} is, ` +
    `so check that nothing you need is in it. You can put it back from the Trash.${along}`
  );
}

/** The panel's line on hard links, only when some of the item is shared with other places. */
export function sharedNote(e: Explanation): string | null {
  if (!((e.shared ?? 0) > 0)) return null;
  return `${formatSize(e.shared)} of it is shared with other places through hard links and stays on disk`;
}

/** The owner's cleanup command ran and the item holds as much as before. */
export function freedNothing(o: { method: string; freed: number }): boolean {
  return o.method === "official-cleaner" && o.freed === 0;
}

/** What the panel says of an item whose own cleaner freed nothing, beside "Move to Trash". */
export function inVainNote(detail: string): string {
  return `${detail}: its files are still on disk.`;
}

/** "A", "A and B", "A, B and C"; past `most` names, the rest are counted. */
function nameList(names: readonly string[], most = 3): string {
  const shown = names.length > most ? names.slice(0, most - 1) : names;
  const rest = names.length - shown.length;
  const words = rest > 0 ? [...shown, `${rest} more`] : shown;
  return words.length < 2
    ? words.join("")
    : `${words.slice(0, -1).join(", ")} and ${words[words.length - 1]}`;
}

/**
 * The sentence of the confirmation strip: what the clean will do (the owner's command only when
 * the back end may run it, and only where the command's program says it cleans this folder; the
 * back end asks at the clean; when its program isn't installed here, the sentence says so instead
 * of naming the command), a word of warning for caution items, and what a move to the Trash takes
 * along that is handled with more care than the item itself.
 */
export function confirmSentence(e: Explanation): string {
  const command = present(e.cleaner_display) ? e.cleaner_display : "its owner's cleanup command";
  const how = e.cleaner_runs
    ? `Runs ${command} if it cleans this very folder, else moves to Trash (undoable)`
    : present(e.cleaner_missing)
      ? `Moves to Trash (${e.cleaner_missing} isn't installed here)`
      : "Moves to Trash (undoable)";
  const warn = e.tier === "caution" ? " (re-downloading this later may take a while)" : "";
  const takes = e.cleaner_runs ? "Moved to the Trash, it also takes" : "It also takes";
  const along =
    e.cautious_inside.length > 0 ? ` ${takes} ${nameList(e.cautious_inside)}, marked caution.` : "";
  return `${how}${warn}.${along}`;
}

/**
 * The toast once a clean is done, from what was measured. What went to the Trash is not called
 * freed: it takes its space until the Trash is emptied; a cleaner freed what the volume got back.
 */
export function cleanToast(o: CleanOutcome): string {
  if (o.method === "trash") return `${formatSize(o.freed)} · ${o.detail}`;
  if (freedNothing(o)) return o.detail;
  const kept = o.freed - o.reclaimed;
  const shared = kept > 0 ? ` · ${formatSize(kept)} stays on disk, shared through hard links` : "";
  return `Freed ${formatSize(o.reclaimed)} · ran ${o.detail}${shared}`;
}
