// Texts of the detail panel and of the clean that it offers.
import { formatSize, lastTouched } from "./format";
import { baseName, looseFolder } from "./paths";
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
  cautious_inside: [],
} satisfies Partial<Explanation>;

/**
 * What the panel says of a folder's files shown as one child ("3 files"): made here, since no
 * command explains what is not an entry of its own; nothing is offered for it.
 */
export function looseExplanation(node: SubNode): Explanation {
  return {
    path: node.path,
    name: node.name,
    size: node.size,
    is_dir: false,
    tier: "unknown",
    title: node.name,
    what:
      `Files directly in ${baseName(looseFolder(node.path))}, shown together: none of them is ` +
      "large enough for a place of its own on the map. Open the folder in the file manager to " +
      "see them one by one.",
    ...NOTHING_MORE,
    loose: true,
  };
}

export function cleanButtonLabel(e: Explanation): string {
  return `✦ Clean safely · free ${formatSize(e.size)}`;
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
 * back end asks at the clean), a word of warning for caution items, and what a move to the Trash
 * takes along that is handled with more care than the item itself.
 */
export function confirmSentence(e: Explanation): string {
  const command = present(e.cleaner_display) ? e.cleaner_display : "its owner's cleanup command";
  const how = e.cleaner_runs
    ? `Runs ${command} if it cleans this very folder, else moves to Trash (undoable)`
    : "Moves to Trash (undoable)";
  const warn = e.tier === "caution" ? " (re-downloading this later may take a while)" : "";
  const takes = e.cleaner_runs ? "Moved to the Trash, it also takes" : "It also takes";
  const along =
    e.cautious_inside.length > 0 ? ` ${takes} ${nameList(e.cautious_inside)}, marked caution.` : "";
  return `${how}${warn}.${along}`;
}

/**
 * The toast once a clean is done. What went to the Trash is not called freed: it takes its space
 * until the Trash is emptied.
 */
export function cleanToast(o: CleanOutcome): string {
  if (o.method === "trash") return `${formatSize(o.freed)} · ${o.detail}`;
  return `Freed ${formatSize(o.freed)} · ran ${o.detail}`;
}
