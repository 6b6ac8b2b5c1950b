// The "What can I free?" view: what can be freed across the scan, the view's opening and closing,
// "Clean all safe" from its confirmation to its summary, and "Empty Trash".
import type { Api } from "../api";
import { errorMessage } from "../bridge";
import { safeItemsOf, trashOf, type Batch, type BatchOutcome, type BatchResult } from "../freeing";
import { within } from "../paths";
import type { BatchItem } from "../types";
import { offersAfter } from "./cleaning";
import { latest } from "./latest";
import type { FocusTarget, PageState } from "./state";
import type { Store } from "./store";

/** What the view asks of the other parts of the page. */
export interface FreeLinks {
  /** Cleans one item through the clean of the panel, to its end. */
  cleanOne(path: string): Promise<BatchOutcome>;
  /** Empties the Trash at `path` through the same clean. */
  emptyTrash(path: string): Promise<void>;
  /** The volume's figures are asked again. */
  updateDisk(): void;
  /** The view and what can be freed are asked again; the focus then goes to `focus`. */
  refreshMap(focus: FocusTarget | null): Promise<void>;
}

export class Free {
  /** Only the latest `reclaimable` answer applies. */
  private readonly asks = latest();

  constructor(
    private readonly store: Store,
    private readonly api: Api,
    private readonly links: FreeLinks,
  ) {}

  /** Forgets what could be freed in the map shown: a new map is asked again. The patch to apply. */
  forget(): Partial<PageState> {
    this.asks.drop();
    const patch: Partial<PageState> = {
      reclaimable: null,
      reclaimableError: null,
      freeOpen: false,
      freeCursor: null,
      trashConfirming: false,
      trashOffers: [],
    };
    // A batch under way runs to its end, and shows its summary wherever the user is.
    if (this.store.state.batch?.phase !== "running") patch.batch = null;
    return patch;
  }

  /**
   * Asks what can be freed across the scan; only the latest answer applies. A map read from a
   * scan file can be looked at, not changed: nothing is asked for it.
   */
  async fetch(): Promise<void> {
    if (this.store.state.scanFile !== null) {
      this.asks.drop();
      this.store.set({ reclaimable: null, reclaimableError: null });
      return;
    }
    await this.asks.reply(
      this.api.reclaimable(),
      (answer) => {
        const valid = typeof answer === "object" && answer !== null && Array.isArray(answer.items);
        this.store.set({ reclaimable: valid ? answer : null, reclaimableError: null });
      },
      (e) => this.store.set({ reclaimable: null, reclaimableError: errorMessage(e) }),
    );
  }

  /** The header's "✦ … reclaimable": opens the view, asking again, or closes it. */
  toggle(): void {
    if (this.store.state.freeOpen) this.close();
    else this.open();
  }

  open(): void {
    const { scanFile, freeOpen } = this.store.state;
    if (scanFile !== null || freeOpen) return;
    this.store.set(
      { freeOpen: true, grewOpen: false, confirming: false, freeCursor: null },
      "free",
    );
    void this.fetch();
  }

  /**
   * Closes the view back to the map, the focus on the header's button; a batch's summary goes
   * with it. Not while a clean runs: its Stop ends it.
   */
  close(): void {
    const { freeOpen, cleaning } = this.store.state;
    if (!freeOpen || cleaning) return;
    this.store.set(
      { freeOpen: false, trashConfirming: false, batch: null, confirming: false },
      "free-button",
    );
  }

  /** Every safe item found, listed or not, which "Clean all safe" takes. */
  safeItems(): BatchItem[] {
    return safeItemsOf(this.store.state.reclaimable);
  }

  /** "Clean all safe": opens its confirmation, which lists every item it takes. */
  askCleanAllSafe(): void {
    const items = this.safeItems();
    if (items.length === 0 || this.store.state.cleaning) return;
    this.store.set(
      {
        batch: { phase: "confirming", items, current: 0, stopping: false, results: [] },
        confirming: false,
        trashConfirming: false,
      },
      "free-confirm",
    );
  }

  cancelCleanAllSafe(): void {
    if (this.store.state.batch?.phase !== "confirming") return;
    this.store.set({ batch: null }, "free-all");
  }

  private patchBatch(patch: Partial<Batch>): void {
    const batch = this.store.state.batch;
    if (batch !== null) this.store.set({ batch: { ...batch, ...patch } });
  }

  /**
   * The confirmation's "Clean all": cleans the safe items one after another through the same
   * clean as a single item, each to its end. A failure is noted and the next item goes on; Stop
   * lets the current item end and starts no other. At the end the summary shows, and the map,
   * what can be freed and the volume's figures are asked again.
   */
  async cleanAllSafe(): Promise<void> {
    const start = this.store.state.batch;
    if (start?.phase !== "confirming" || this.store.state.cleaning) return;
    this.store.set({ cleaning: true, batch: { ...start, phase: "running" } }, "free-stop");
    const results: BatchResult[] = [];
    for (const [i, item] of start.items.entries()) {
      if (this.store.state.batch?.stopping) break;
      this.patchBatch({ current: i });
      const outcome = await this.links.cleanOne(item.path);
      results.push({ path: item.path, name: item.name, outcome });
      this.patchBatch({ results: [...results] });
    }
    let trashOffers = this.store.state.trashOffers;
    for (const r of results)
      if (!("error" in r.outcome)) trashOffers = offersAfter(trashOffers, r.path, r.outcome);
    const end: Partial<PageState> = {
      cleaning: false,
      trashOffers,
      batch: { ...start, ...this.store.state.batch, results, phase: "done", stopping: false },
    };
    // The panel no longer explains what went.
    const sel = this.store.state.selection;
    if (sel !== null && results.some((r) => !("error" in r.outcome) && within(sel.path, r.path)))
      end.selection = null;
    this.store.set(end, "free-done");
    this.links.updateDisk();
    await this.links.refreshMap(null);
  }

  /** The batch's Stop: no item starts after the current one. */
  stopCleanAllSafe(): void {
    const batch = this.store.state.batch;
    if (batch?.phase === "running" && !batch.stopping) this.patchBatch({ stopping: true });
  }

  /** Puts the batch's summary away. */
  dismissBatch(): void {
    if (this.store.state.batch?.phase === "done") this.store.set({ batch: null }, "free");
  }

  /** "Empty Trash": opens its confirmation. */
  askEmptyTrash(): void {
    if (trashOf(this.store.state.reclaimable) === null || this.store.state.cleaning) return;
    this.store.set({ trashConfirming: true, confirming: false, batch: null }, "free-confirm");
  }

  cancelEmptyTrash(): void {
    const { trashConfirming, cleaning } = this.store.state;
    if (!trashConfirming || cleaning) return;
    this.store.set({ trashConfirming: false }, "free-trash");
  }

  /** The Trash confirmation's "Confirm": the back end runs the Trash's own command. */
  async confirmEmptyTrash(): Promise<void> {
    const { reclaimable, trashConfirming, cleaning } = this.store.state;
    const trash = trashOf(reclaimable);
    if (trash === null || !trashConfirming || cleaning) return;
    await this.links.emptyTrash(trash.path);
  }
}
