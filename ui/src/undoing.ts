// Putting back what a clean moved to the Trash: which outcomes can be undone, and every text the
// undo shows, for one item (the toast) and for "Undo all" after "Clean all safe". Pure, so the
// page and the screens share it and it is tested without a DOM.
import type { Batch, BatchOutcome } from "./freeing";
import { items } from "./freeing";
import { baseName } from "./paths";

/** The toast's button after a move to the Trash. */
export const UNDO_LABEL = "Undo";

/**
 * Whether a clean's outcome can be undone: it moved the item to the Trash and the back end noted
 * where it went. An owner's own cleaner, or a move whose entry is unknown, cannot be.
 */
export function undoable(o: BatchOutcome): boolean {
  return (
    !("error" in o) &&
    o.method === "trash" &&
    typeof o.trash_entry === "string" &&
    o.trash_entry !== ""
  );
}

/** The toast once an item is back: "Put back __pycache__". */
export function putBackText(path: string): string {
  return `Put back ${baseName(path)}`;
}

/** One item of "Undo all" tried: null when it is back, else why not. */
export interface UndoResult {
  path: string;
  name: string;
  error: string | null;
}

/** "Undo all", while it runs and once it ended. */
export interface UndoAll {
  phase: "running" | "done";
  /** The items it puts back, in the order they were cleaned. */
  items: ReadonlyArray<{ path: string; name: string }>;
  /** One per item tried, in order. */
  results: readonly UndoResult[];
}

/** The batch's items that "Undo all" puts back: those moved to the Trash. */
export function undoableOf(batch: Batch): Array<{ path: string; name: string; inTrash: number }> {
  return batch.results.flatMap((r) =>
    undoable(r.outcome) && !("error" in r.outcome)
      ? [{ path: r.path, name: r.name, inTrash: r.outcome.in_trash }]
      : [],
  );
}

/** The items of the batch that their owner's own command cleaned: nothing of them can come back. */
function ownCleaned(batch: Batch): number {
  return batch.results.filter((r) => !("error" in r.outcome) && r.outcome.method !== "trash")
    .length;
}

/**
 * The summary's line beside "Undo all": what it puts back, and that what an owner's command
 * cleaned stays cleaned. null when nothing of the batch went to the Trash.
 */
export function undoAllNote(batch: Batch): string | null {
  const back = undoableOf(batch).length;
  if (back === 0) return null;
  const own = ownCleaned(batch);
  const what = back === 1 ? "the item" : `the ${back} items`;
  const rest =
    own === 0
      ? ""
      : ` ${own === 1 ? "The one" : `The ${own}`} cleaned by ${own === 1 ? "its" : "their"} ` +
        "own command cannot be undone.";
  return `Undo all puts back ${what} moved to the Trash.${rest}`;
}

/** The running "Undo all"'s line: "Putting back 2 of 5: __pycache__…". */
export function undoAllProgress(undo: UndoAll): string {
  const at = Math.min(undo.results.length, undo.items.length - 1);
  const name = undo.items[at]?.name;
  return `Putting back ${at + 1} of ${undo.items.length}${name ? `: ${name}` : ""}…`;
}

/** "Undo all"'s headline once it ended: how many came back, and how many could not. */
export function undoAllHeadline(undo: UndoAll): string {
  const back = undo.results.filter((r) => r.error === null).length;
  const failed = undo.results.length - back;
  const total = undo.items.length;
  const count =
    back === total
      ? `Put back ${total === 1 ? "the item" : `all ${items(total)}`} from the Trash`
      : `Put back ${back} of ${items(total)} from the Trash`;
  return failed > 0 ? `${count} · ${failed} could not be put back` : count;
}
