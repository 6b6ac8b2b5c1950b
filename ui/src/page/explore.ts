// Moving about the map on the explore screen: the view shown, going down and up, the selection
// the panel explains, the item pointed at, "Refresh" of a folder, and "Show in Files/Finder".
import type { Api } from "../api";
import { errorMessage } from "../bridge";
import { formatSize } from "../format";
import type { Filters, SortOrder } from "../listing";
import { looseExplanation, shownChildren } from "../panel";
import { nearestFirst, shownHome, tildePath, upTarget, within } from "../paths";
import type { SearchResult, SubNode } from "../types";
import { latest } from "./latest";
import type { FocusTarget, PageState } from "./state";
import type { Store } from "./store";
import type { Toast } from "./toast";

const ignore = () => {};

/** What moving about the map asks of the other parts of the page. */
export interface ExploreLinks {
  /** The map changed on disk: its volume's figures and what can be freed are asked again. */
  mapChanged(): void;
}

export class Explore {
  /**
   * Only the reply to the latest show and the latest explain applies, so arrows pressed in quick
   * succession end on the item they reached whatever order replies come back in.
   */
  private readonly shows = latest();
  private readonly explains = latest();

  constructor(
    private readonly store: Store,
    private readonly api: Api,
    private readonly toast: Toast,
    private readonly links: ExploreLinks,
  ) {}

  /**
   * Fetches and shows the view of a path, then sends the focus to `focus`; `cursor` is the child
   * that gets the keyboard's attention (none: the first). A failure leaves everything as it was.
   */
  showPath(path: string, focus: FocusTarget | null = null, cursor: string | null = null): void {
    void this.shows.reply(this.api.subtree(path), (view) =>
      this.store.set({ view, cursor }, focus),
    );
  }

  /** The folders of the scan whose names hold `query`; rejects with the back end's text. */
  search(query: string): Promise<SearchResult> {
    return this.api.search(query);
  }

  select(node: SubNode): void {
    if (node.loose) {
      // Nothing to ask the back end: the view says all there is of them.
      this.explains.drop();
      this.store.set({ confirming: false, cursor: node.path, selection: looseExplanation(node) });
      return;
    }
    this.explainPath(node.path, { cursor: node.path });
  }

  /** Selects an item of the "What can I free?" view: the panel explains it as it does the map's. */
  selectFree(path: string): void {
    this.explainPath(path, { freeCursor: path });
  }

  /** Explains `path` in the panel, closing the strip; `patch` says who has the keyboard there. */
  private explainPath(path: string, patch: Partial<PageState>): void {
    this.store.set({ confirming: false, ...patch });
    void this.explains.reply(
      this.api.explain(path),
      (selection) => this.store.set({ selection }),
      () => this.store.set({ selection: null }),
    );
  }

  /**
   * The map changed (a clean, a refresh, a scan): the panel's item is explained again at once, so
   * its figures are the map's; gone, the panel empties. A folder's files shown as one child are
   * made again from the view shown (`followView`, once it is in).
   */
  follow(): Promise<void> {
    const sel = this.store.state.selection;
    if (sel === null || sel.loose) return Promise.resolve();
    return this.reexplain(sel.path);
  }

  /** The panel's "N files" (or smaller items) child, made again from the view shown now. */
  followView(): void {
    const { selection: sel, view } = this.store.state;
    if (sel === null || !sel.loose) return;
    const node = view ? shownChildren(view).find((c) => c.path === sel.path) : undefined;
    this.store.set(
      node ? { selection: looseExplanation(node) } : { selection: null, confirming: false },
    );
  }

  /** Explains the selection again, as it stands now (a comparison set or ended). */
  explainAgain(): void {
    const selection = this.store.state.selection;
    if (selection !== null && !selection.loose) this.reexplain(selection.path);
  }

  /** Explains the selected item again after it changed; gone, the panel empties. */
  private reexplain(path: string): Promise<void> {
    return this.explains.reply(
      this.api.explain(path),
      (selection) => this.store.set({ selection }),
      () => this.store.set({ selection: null, confirming: false }),
    );
  }

  /** Opens a folder; the focus then goes to `focus` (the list unless the disk map drilled). */
  drill(node: SubNode, focus: FocusTarget = "list"): void {
    if (!node.is_dir) return;
    this.store.set({ confirming: false });
    this.showPath(node.path, focus);
  }

  /** Shows the folder above the view, with the folder just left under the keyboard's attention. */
  goUp(focus: FocusTarget | null = null): void {
    const view = this.store.state.view;
    if (!view) return;
    const target = upTarget(view.path, this.store.scanRoot);
    if (target !== null) this.showPath(target, focus, view.path);
  }

  /** Whether going up from the view leads anywhere. */
  canGoUp(): boolean {
    const view = this.store.state.view;
    return view !== null && upTarget(view.path, this.store.scanRoot) !== null;
  }

  /** The home folder as paths are shortened with it: none for a map of another computer. */
  homeShown(): string {
    return shownHome(this.store.state.scanFile, this.store.state.homePath);
  }

  /** The pointer went onto an item of the list or the map (null: off them); both mark it. */
  sortBy(order: SortOrder): void {
    this.store.set({ listOrder: order });
  }

  filter(filters: Filters): void {
    this.store.set({ listFilters: filters });
  }

  point(path: string | null): void {
    if (path !== this.store.state.pointed) this.store.set({ pointed: path });
  }

  /**
   * "Refresh" (or R): scans the folder `path` again and shows what is there now: the view
   * refetched (or, when the folder went and took the view with it, the nearest folder left), the
   * selection explained again, the volume's figures asked again. The focus then goes to `focus`.
   */
  async refresh(path: string, focus: FocusTarget | null = null): Promise<void> {
    if (this.store.state.refreshing !== null) return;
    const before = this.knownSize(path);
    this.store.set({ refreshing: path });
    let size: number;
    try {
      size = await this.api.refreshPath(path);
    } catch (e) {
      this.store.set({ refreshing: null });
      this.toast.show(errorMessage(e));
      return;
    }
    const shown = tildePath(path, this.homeShown());
    const rootSize = this.store.state.rootSize;
    const patch: Partial<PageState> = { refreshing: null };
    if (before !== null && rootSize !== null)
      patch.rootSize = Math.max(0, rootSize + size - before);
    this.store.set(patch);
    this.toast.show(
      size === 0 ? `${shown} is no longer there` : `Refreshed ${shown} · now ${formatSize(size)}`,
    );
    this.links.mapChanged();
    const selection = this.store.state.selection;
    if (selection !== null && (within(selection.path, path) || within(path, selection.path)))
      void this.follow();
    await this.refetchView(focus);
    this.followView();
  }

  /** R on the disk map: scans `node` again when it is a folder, else the folder shown. */
  refreshAt(node: SubNode | null, focus: FocusTarget | null = null): void {
    const path = node?.is_dir ? node.path : this.store.state.view?.path;
    if (path !== undefined) void this.refresh(path, focus);
  }

  /** The size the shown view or the selection gives for `path`, or null when neither has it. */
  private knownSize(path: string): number | null {
    const { view, selection: sel } = this.store.state;
    if (view) {
      for (const n of [view, ...view.children, ...view.children.flatMap((c) => c.children)])
        if (n.path === path) return n.size;
    }
    return sel !== null && sel.path === path ? sel.size : null;
  }

  /**
   * Fetches the shown view again, or the nearest folder above it the tree still holds, up to the
   * scan root; the focus then goes to `focus`. When none can be had, the last error is toasted.
   */
  async refetchView(focus: FocusTarget | null): Promise<void> {
    const view = this.store.state.view;
    if (!view) return;
    let failure: unknown;
    let below: string | null = null;
    for (const path of nearestFirst(view.path, this.store.scanRoot)) {
      try {
        const fresh = await this.api.subtree(path);
        // Above a view that is gone, the keyboard's attention goes to the way back down to it.
        this.store.set(below === null ? { view: fresh } : { view: fresh, cursor: below }, focus);
        return;
      } catch (e) {
        failure = e;
      }
      below = path;
    }
    this.store.set({}, focus);
    this.toast.show(errorMessage(failure));
  }

  /** Shows the item at `path` (by default the selected one) in the file manager. */
  reveal(path?: string): void {
    const selection = this.store.state.selection;
    if (path !== undefined) this.api.reveal(path).catch(ignore);
    else if (selection && !selection.loose) this.api.reveal(selection.path).catch(ignore);
  }
}
