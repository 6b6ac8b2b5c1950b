// Undo of a move to the Trash: the toast's "Undo" after a clean, and "Undo all" after "Clean all
// safe". Each puts an item back through `restore`, one at a time, then corrects the header's
// figures and asks for the map again as after a refresh.
import type { Api } from "../api";
import { errorMessage } from "../bridge";
import type { BatchOutcome } from "../freeing";
import {
  UNDO_LABEL,
  putBackText,
  undoable,
  undoableOf,
  type UndoAll,
  type UndoResult,
} from "../undoing";
import type { FocusTarget } from "./state";
import type { Store } from "./store";
import type { Toast, ToastAction } from "./toast";

/** What the undo asks of the other parts of the page. */
export interface UndoLinks {
  /** The volume's figures are asked again. */
  updateDisk(): void;
  /** The view and what can be freed are asked again; the focus then goes to `focus`. */
  refreshMap(focus: FocusTarget | null): Promise<void>;
}

export class Undo {
  constructor(
    private readonly store: Store,
    private readonly api: Api,
    private readonly toast: Toast,
    private readonly links: UndoLinks,
  ) {}

  /** The toast's button after the clean of `path` ended with `outcome`; null: nothing to undo. */
  actionFor(path: string | null, outcome: BatchOutcome): ToastAction | null {
    if (path === null || !undoable(outcome) || "error" in outcome) return null;
    const inTrash = outcome.in_trash;
    return { label: UNDO_LABEL, run: () => void this.one(path, inTrash) };
  }

  /** "Undo": puts the item back, toasts what happened and shows the map as it is now. */
  async one(path: string, inTrash: number): Promise<void> {
    const error = await this.putBack(path, inTrash);
    this.toast.show(error ?? putBackText(path));
    this.links.updateDisk();
    await this.links.refreshMap(null);
  }

  /**
   * "Undo all" in the batch's summary: puts back each item the batch moved to the Trash, one
   * after another; one that cannot come back is noted and the next goes on. Items an owner's
   * command cleaned are not tried. At the end the map is asked again.
   */
  async all(): Promise<void> {
    const batch = this.store.state.batch;
    if (batch?.phase !== "done" || batch.undo || this.store.state.cleaning) return;
    const list = undoableOf(batch);
    if (list.length === 0) return;
    const items = list.map(({ path, name }) => ({ path, name }));
    const set = (undo: UndoAll) => {
      const now = this.store.state.batch;
      if (now !== null) this.store.set({ batch: { ...now, undo } });
    };
    this.store.set({ cleaning: true });
    const results: UndoResult[] = [];
    set({ phase: "running", items, results });
    for (const item of list) {
      const error = await this.putBack(item.path, item.inTrash);
      results.push({ path: item.path, name: item.name, error });
      set({ phase: "running", items, results: [...results] });
    }
    this.store.set({ cleaning: false });
    set({ phase: "done", items, results });
    this.store.set({}, "free-done");
    this.links.updateDisk();
    await this.links.refreshMap(null);
  }

  /**
   * Puts back the item cleaned from `path`: null once it is back, else the back end's refusal.
   * What waited in the Trash for it no longer does, and the scanned folder grew by what came back.
   */
  private async putBack(path: string, inTrash: number): Promise<string | null> {
    try {
      const back = await this.api.restore(path);
      const { trashedTotal, rootSize } = this.store.state;
      const size = typeof back?.size === "number" ? back.size : 0;
      this.store.set({
        trashedTotal: Math.max(0, trashedTotal - inTrash),
        rootSize: rootSize === null ? null : rootSize + size,
      });
      return null;
    } catch (e) {
      return errorMessage(e);
    }
  }
}
