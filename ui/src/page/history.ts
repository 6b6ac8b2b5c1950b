// What the page does with the scans the back end remembers: the recent scans of the welcome
// screen, "Compare with…" and the comparison it sets, the "What grew?" view, and what the back
// end says when a scan was stored or when it keeps no history.
import type { Api } from "../api";
import { errorMessage } from "../bridge";
import { recentScans } from "../compare";
import { latest } from "./latest";
import type { FocusTarget, PageState } from "./state";
import type { Store } from "./store";
import type { Toast } from "./toast";

/** How many places "What grew?" asks for. */
export const GROWTH_TOP = 50;

/** The words the page puts before the back end's reason when it keeps no history. */
export const HISTORY_OFF = "History is off: ";

/** What the history asks of the other parts of the page. */
export interface HistoryLinks {
  /** The view shown is asked again (its rows then carry, or lose, what they were); focus after. */
  refetchView(focus: FocusTarget | null): Promise<void>;
  /** The selection is explained again (its panel then says, or no longer says, how it grew). */
  explainAgain(): void;
  /** Starts a scan of what the path field holds. */
  startScan(): Promise<void>;
}

export class History {
  constructor(
    private readonly store: Store,
    private readonly api: Api,
    private readonly toast: Toast,
    private readonly links: HistoryLinks,
  ) {
    // A scan starts: the map it makes is not stored yet. Its "history-stored" may come before or
    // after its "scan-done", so the id is forgotten here, not when the map arrives.
    store.onScreen((screen) => {
      if (screen === "scanning" && store.state.shownScanId !== null)
        store.set({ shownScanId: null });
    });
  }

  /**
   * The last "history-stored". It may come before the page shows the scanning screen (a scan that
   * ends at once), or while the folder is known only as it was asked for (through a link, say):
   * it is matched again once the map shows. A scan of the same folder whose own comes later
   * takes its place when it does.
   */
  private lastStored: { id: number; root: unknown } | null = null;

  /** Makes the scan last stored the map's own when it is a scan of the folder shown (or asked). */
  private matchShown(): void {
    if (this.lastStored === null) return;
    const { screen, scanTarget } = this.store.state;
    const ours = screen === "scanning" ? scanTarget : this.store.scanRoot;
    if (this.lastStored.root === ours || this.lastStored.root === this.store.scanRoot)
      this.store.set({ shownScanId: this.lastStored.id });
  }

  /** Only the latest answer of each list applies: the recent scans, the folder's, what grew. */
  private readonly recents = latest();
  private readonly stored = latest();
  private readonly growths = latest();

  /** Asks for the recent scans of the welcome screen; a failure leaves none shown. */
  async fetchRecent(): Promise<void> {
    await this.recents.reply(
      this.api.history(),
      (scans) => this.store.set({ recentScans: Array.isArray(scans) ? recentScans(scans) : [] }),
      () => this.store.set({ recentScans: [] }),
    );
  }

  /** A recent scan's button: scans that folder again. */
  async rescan(root: string): Promise<void> {
    if (this.store.state.starting) return;
    this.store.set({ scanPath: root });
    await this.links.startScan();
  }

  /** Asks for the stored scans of the folder shown. */
  async fetchStored(): Promise<void> {
    const root = this.store.scanRoot;
    if (root === "") return;
    this.matchShown();
    await this.stored.reply(
      this.api.history(root),
      (scans) =>
        this.store.set({ storedScans: Array.isArray(scans) ? scans : [], storedScansError: null }),
      (e) => this.store.set({ storedScans: null, storedScansError: errorMessage(e) }),
    );
  }

  /** "Compare with…": opens its list, asking again, or closes it. */
  toggleMenu(): void {
    if (this.store.state.compareOpen) this.closeMenu();
    else {
      this.store.set({ compareOpen: true }, "compare-menu");
      void this.fetchStored();
    }
  }

  /** Closes the list, the focus back on its button; `keepFocus` where the focus went elsewhere. */
  closeMenu(keepFocus = false): void {
    if (!this.store.state.compareOpen) return;
    this.store.set({ compareOpen: false }, keepFocus ? null : "compare-button");
  }

  /**
   * Compares the map with the stored scan `id`: the view and the selection are asked again, so
   * their rows and panel say how they changed. A refusal is toasted and changes nothing.
   */
  async compareWith(id: number): Promise<void> {
    let since;
    try {
      since = await this.api.compare(id);
    } catch (e) {
      this.toast.show(errorMessage(e));
      return;
    }
    this.store.set({ comparison: since, compareOpen: false, growth: null, growthError: null });
    this.links.explainAgain();
    await Promise.all([
      this.links.refetchView("list"),
      this.store.state.grewOpen ? this.fetchGrowth() : Promise.resolve(),
    ]);
  }

  /** "Stop comparing": the map shows sizes alone again; "What grew?" goes with it. */
  async stop(): Promise<void> {
    if (this.store.state.comparison === null) return;
    try {
      await this.api.compare(null);
    } catch (e) {
      this.toast.show(errorMessage(e));
      return;
    }
    this.growths.drop();
    const wasOpen = this.store.state.grewOpen;
    this.store.set(
      { comparison: null, grewOpen: false, growth: null, growthError: null },
      wasOpen ? null : "compare-button",
    );
    this.links.explainAgain();
    await this.links.refetchView(wasOpen ? "list" : null);
  }

  /** Asks what grew most since the scan compared; only the latest answer applies. */
  async fetchGrowth(): Promise<void> {
    if (this.store.state.comparison === null) return;
    await this.growths.reply(
      this.api.growth(GROWTH_TOP),
      (growth) =>
        this.store.set({ growth: Array.isArray(growth?.items) ? growth : null, growthError: null }),
      (e) => this.store.set({ growth: null, growthError: errorMessage(e) }),
    );
  }

  /** "What grew?": opens the view in the disk map's place, asking again, or closes it. */
  toggleGrew(): void {
    if (!this.store.state.grewOpen) {
      this.openGrew();
      return;
    }
    this.closeGrew();
  }

  openGrew(): void {
    const { comparison, grewOpen } = this.store.state;
    if (comparison === null || grewOpen) return;
    this.store.set(
      { grewOpen: true, freeOpen: false, confirming: false, freeCursor: null, growthError: null },
      "grew",
    );
    void this.fetchGrowth();
  }

  /** Back to the map, the focus on the button that opened the view. Not while a clean runs. */
  closeGrew(): void {
    const { grewOpen, cleaning } = this.store.state;
    if (!grewOpen || cleaning) return;
    this.store.set({ grewOpen: false, confirming: false }, "grew-button");
  }

  /** After a clean or a refresh: what grew is asked again while the view shows it. */
  async mapChanged(): Promise<void> {
    if (this.store.state.grewOpen) await this.fetchGrowth();
  }

  /**
   * A new map replaces the one compared (a new scan ends the comparison in the back end too):
   * the patch that forgets all of it.
   */
  forget(): Partial<PageState> {
    this.stored.drop();
    this.growths.drop();
    return {
      comparison: null,
      compareOpen: false,
      grewOpen: false,
      growth: null,
      growthError: null,
      storedScans: null,
      storedScansError: null,
    };
  }

  /**
   * "history-stored": a scan was stored. The lists are asked again; a scan of the folder shown is
   * the scan of the map itself, which "Compare with…" does not offer.
   */
  onStored(payload: { id?: unknown; root?: unknown }): void {
    const id = typeof payload?.id === "number" ? payload.id : null;
    // The scan running now, or the one whose map shows (the scan shows its map before storing).
    if (id !== null) this.lastStored = { id, root: payload.root };
    this.matchShown();
    void this.fetchRecent();
    if (this.store.state.storedScans !== null || this.store.state.compareOpen)
      void this.fetchStored();
  }

  /** "Forget history…": asks first. */
  askForget(): void {
    this.store.set({ forgetAsked: true }, "forget-confirm");
  }

  cancelForget(): void {
    if (this.store.state.forgetAsked) this.store.set({ forgetAsked: false }, "path");
  }

  /**
   * Deletes every stored scan and clean; the back end ends any comparison with them. The scans
   * on disk and the map shown stay as they are. A failure is said in the error line.
   */
  async forgetAll(): Promise<void> {
    if (!this.store.state.forgetAsked) return;
    try {
      await this.api.forgetHistory();
    } catch (e) {
      this.store.set({ forgetAsked: false, errorText: errorMessage(e) }, "path");
      return;
    }
    this.recents.drop();
    this.store.set({ ...this.forget(), forgetAsked: false, recentScans: [] }, "path");
  }

  /** "history-off": said once, in the toast on the explore screen and on the welcome screen. */
  onOff(payload: { reason?: unknown }): void {
    const reason = typeof payload?.reason === "string" ? payload.reason : String(payload);
    this.store.set({ historyOff: reason, recentScans: [] });
    if (this.store.state.screen === "explore") this.toast.show(HISTORY_OFF + reason);
  }
}
