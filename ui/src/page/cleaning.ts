// The clean of one item: the panel's confirmation strip, the clean_path call, its outcome events
// and what follows them (the header's totals, the toast, the map asked again). The Trash's
// emptying and each item of "Clean all safe" (free.ts) go through the same clean.
import type { Api } from "../api";
import { errorMessage } from "../bridge";
import type { BatchOutcome } from "../freeing";
import { cleanToast, freedNothing } from "../panel";
import type { CleanOutcome } from "../types";
import { latest } from "./latest";
import type { FocusTarget, PageState } from "./state";
import type { Store } from "./store";
import type { Toast, ToastAction } from "./toast";

const ignore = () => {};

/**
 * The Trash offers once a clean of `path` measured `outcome`: an owner's cleaner that freed
 * nothing adds one for the item, any other outcome takes its offer away.
 */
export function offersAfter(
  offers: PageState["trashOffers"],
  path: string | null,
  outcome: { method: string; freed: number; detail: string },
): PageState["trashOffers"] {
  if (path === null) return offers;
  const others = offers.filter((o) => o.path !== path);
  return freedNothing(outcome) ? [...others, { path, detail: outcome.detail }] : others;
}

/** What the clean asks of the other parts of the page. */
export interface CleaningLinks {
  /** The volume's figures are asked again. */
  updateDisk(): void;
  /** The view and what can be freed are asked again; the focus then goes to `focus`. */
  refreshMap(focus: FocusTarget | null): Promise<void>;
  /** The toast's button after the clean of `path` ended with `outcome` (its Undo), if any. */
  undoFor(path: string | null, outcome: CleanOutcome): ToastAction | null;
}

export class Cleaning {
  /**
   * Dropped by each clean that ends with "clean-done" or "clean-error". An outcome may arrive
   * before the clean_path call answers; a ticket held across the call tells the two apart.
   */
  private readonly outcomes = latest();
  /** The path of the clean this page started and has not yet seen end. */
  private target: string | null = null;
  /** The clean this page started empties the Trash. */
  private emptying = false;
  /** Takes the outcome of the batch's clean under way. */
  private batchWaiter: ((outcome: BatchOutcome) => void) | null = null;
  /** Where the confirmation strip was opened from; the focus returns there when it closes. */
  private confirmFrom: FocusTarget = "clean";

  constructor(
    private readonly store: Store,
    private readonly api: Api,
    private readonly toast: Toast,
    private readonly links: CleaningLinks,
  ) {}

  /** Opens the confirmation strip; closing it sends the focus back to `from`. */
  ask(from: FocusTarget = "clean"): void {
    const { cleaning, confirming } = this.store.state;
    // One clean at a time: while a batch or the Trash's emptying runs, the panel waits.
    if (cleaning && !confirming) return;
    this.confirmFrom = from;
    this.store.set({ confirming: true }, "confirm");
  }

  /**
   * Delete on an item of the list or the disk map: opens the strip when the item is the one
   * explained and it may be cleaned; anything else is left alone.
   */
  askOf(path: string, from: FocusTarget): void {
    const { selection: sel, confirming } = this.store.state;
    if (!sel || sel.path !== path || !sel.cleanable || confirming) return;
    this.ask(from);
  }

  /** "Cancel": closes the strip, unless a clean runs (its Stop ends that). */
  cancel(): void {
    const { confirming, cleaning } = this.store.state;
    if (!confirming || cleaning) return;
    this.store.set({ confirming: false }, this.confirmFrom);
  }

  /**
   * "Confirm": one clean at a time. The back end answers at once and runs the clean in the
   * background; its outcome event ends it. Only a refusal ends it here: nothing ran then, and
   * no event follows.
   */
  async confirm(): Promise<void> {
    const { selection: target, cleaning } = this.store.state;
    if (!target || cleaning) return;
    await this.start(target.path, "confirm");
  }

  /**
   * "Move to Trash" for the item whose own cleaner freed nothing: moves it, whatever its rule
   * says. Undoable, so it asks nothing first.
   */
  async toTrash(): Promise<void> {
    const { selection, trashOffers, cleaning } = this.store.state;
    if (!selection || cleaning || !trashOffers.some((o) => o.path === selection.path)) return;
    await this.start(selection.path, "clean", true);
  }

  /** Empties the Trash at `path` through its own command; a refusal sends the focus back. */
  async emptyTrash(path: string): Promise<void> {
    this.emptying = true;
    await this.start(path, "free-confirm");
  }

  /** Starts the clean of `path`; a refusal ends it at once, toasted, the focus on `refused`. */
  private async start(path: string, refused: FocusTarget, toTrash = false): Promise<void> {
    this.store.set({ cleaning: true });
    this.target = path;
    const still = this.outcomes.hold();
    try {
      await (toTrash ? this.api.cleanToTrash(path) : this.api.clean(path));
    } catch (e) {
      // An outcome that overtook the reply has already ended the clean.
      if (!still()) return;
      this.target = null;
      this.emptying = false;
      this.store.set({ cleaning: false }, refused);
      this.toast.show(errorMessage(e));
    }
  }

  /** Cleans one item of a batch: its outcome, or why it failed or was refused. */
  cleanOne(path: string): Promise<BatchOutcome> {
    return new Promise((resolve) => {
      const still = this.outcomes.hold();
      this.batchWaiter = resolve;
      this.target = path;
      this.api.clean(path).catch((e: unknown) => {
        // An outcome that overtook the reply has already answered.
        if (!still()) return;
        this.target = null;
        this.batchWaiter = null;
        resolve({ error: errorMessage(e) });
      });
    });
  }

  /** "Stop" while cleaning: the back end ends the clean with a "clean-error". */
  stop(): void {
    this.api.cancelClean().catch(ignore);
  }

  /**
   * A clean finished. It may be one this page did not start (one that was running when the page
   * loaded): its bytes and toast still count, but the selection and the strip stay as they are.
   */
  async onDone(outcome: CleanOutcome): Promise<void> {
    const { cleaned, emptied, waiter } = this.end();
    const patch: Partial<PageState> = {
      ...this.counted(outcome, emptied),
      trashOffers: offersAfter(this.store.state.trashOffers, cleaned, outcome),
    };
    // The scanned folder shrank by as much; a fresh view of it says so exactly.
    const rootSize = this.store.state.rootSize;
    if (rootSize !== null) patch.rootSize = Math.max(0, rootSize - outcome.freed);
    if (waiter !== null) {
      // One item of "Clean all safe": the batch goes on, and refreshes everything at its end.
      this.store.set(patch);
      this.links.updateDisk();
      waiter({
        freed: outcome.freed,
        reclaimed: outcome.reclaimed,
        in_trash: outcome.in_trash,
        method: outcome.method,
        detail: outcome.detail,
        trash_entry: outcome.trash_entry ?? null,
      });
      return;
    }
    patch.cleaning = false;
    // An item whose own cleaner freed nothing stays explained, with the Trash offered instead.
    if (emptied) patch.trashConfirming = false;
    else if (cleaned !== null && freedNothing(outcome)) patch.confirming = false;
    else if (cleaned !== null) Object.assign(patch, { confirming: false, selection: null });
    this.store.set(patch);
    this.toast.show(cleanToast(outcome), this.links.undoFor(cleaned, outcome));
    this.links.updateDisk();
    await this.refreshAfter(cleaned);
  }

  /** A clean failed or was stopped; what it removed before that is gone, so the view refreshes. */
  async onError(message: string): Promise<void> {
    const { cleaned, emptied, waiter } = this.end();
    if (waiter !== null) {
      this.links.updateDisk();
      waiter({ error: message });
      return;
    }
    const patch: Partial<PageState> = { cleaning: false };
    if (emptied) patch.trashConfirming = false;
    else if (cleaned !== null) patch.confirming = false;
    this.store.set(patch);
    this.toast.show(message);
    this.links.updateDisk();
    await this.refreshAfter(cleaned);
  }

  /**
   * Counts an ended clean and says which it was: its path (null for a clean this page did not
   * start), whether it emptied the Trash, and the batch waiting for it, if any.
   */
  private end(): {
    cleaned: string | null;
    emptied: boolean;
    waiter: ((outcome: BatchOutcome) => void) | null;
  } {
    this.outcomes.drop();
    const cleaned = this.target;
    const emptied = cleaned !== null && this.emptying;
    const waiter = cleaned !== null ? this.batchWaiter : null;
    this.target = null;
    this.emptying = false;
    if (cleaned !== null) this.batchWaiter = null;
    return { cleaned, emptied, waiter };
  }

  /**
   * The header's totals once a clean measured `outcome`: what the volume got back, and apart from
   * it what waits in the Trash until it is emptied; emptying it frees what it held, the moves
   * included.
   */
  private counted(outcome: CleanOutcome, emptied: boolean): Partial<PageState> {
    const { freedTotal, trashedTotal } = this.store.state;
    const freed = freedTotal + outcome.reclaimed;
    if (emptied) return { freedTotal: freed, trashedTotal: 0 };
    return { freedTotal: freed, trashedTotal: trashedTotal + outcome.in_trash };
  }

  /**
   * Fetches the shown view again, or, when it is gone (the clean took it or a folder holding it),
   * the nearest folder above it that the tree still holds, up to the scan root; and what can be
   * freed. After a clean this page started, the focus goes back to where the strip was opened
   * from: the disk map, the "What can I free?" view when it shows, or else the list.
   */
  private async refreshAfter(cleaned: string | null): Promise<void> {
    if (cleaned !== null && this.store.state.freeOpen) {
      // The view's list takes the focus once it no longer holds what went.
      await this.links.refreshMap(null);
      this.store.set({}, "free");
      return;
    }
    const focus = cleaned === null ? null : this.confirmFrom === "chart" ? "chart" : "list";
    await this.links.refreshMap(focus);
  }
}
