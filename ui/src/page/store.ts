// The one store of page-wide state that every part of the page changes, and the focus request
// that goes with a change. A change tells the subscribers (the screens redraw) and, when the
// screen changed, the parts that follow the screen.
import { initialState, type FocusTarget, type PageState, type Screen } from "./state";

export class Store {
  state: PageState = initialState();
  /** The scanned folder; going up never passes it. Not shown, so no redraw. */
  scanRoot = "";

  private readonly subscribers = new Set<() => void>();
  private readonly screenWatchers: Array<(screen: Screen) => void> = [];
  /** Where the focus goes once the element shows; see `takeFocus`. */
  private pendingFocus: FocusTarget | null = null;

  subscribe(fn: () => void): () => void {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  }

  /** Calls `fn` with the new screen each time the screen changes, before the subscribers. */
  onScreen(fn: (screen: Screen) => void): void {
    this.screenWatchers.push(fn);
  }

  /** Applies `patch`; with a `focus`, the focus goes there once the element shows. */
  set(patch: Partial<PageState>, focus: FocusTarget | null = null): void {
    if (focus !== null) this.pendingFocus = focus;
    const before = this.state.screen;
    this.state = { ...this.state, ...patch };
    // Every view of the scanned folder tells its size, for its share of the volume.
    if (patch.view && patch.view.path === this.scanRoot) this.state.rootSize = patch.view.size;
    if (this.state.screen !== before) for (const fn of this.screenWatchers) fn(this.state.screen);
    for (const fn of this.subscribers) fn();
  }

  /**
   * Whether `target` should take the focus now; true once per request. The element asks after
   * each render, so the focus moves when the element it goes to is in place.
   */
  takeFocus(target: FocusTarget): boolean {
    if (this.pendingFocus !== target) return false;
    this.pendingFocus = null;
    return true;
  }

  /** The focus request not yet taken. */
  get focusRequest(): FocusTarget | null {
    return this.pendingFocus;
  }

  dispose(): void {
    this.subscribers.clear();
  }
}
