// In the window the page is all there is: Tab past its last stop would give the focus to the
// window itself, where nothing shows it (in a browser the browser's own bar takes it, and shows
// it). In the window Tab and Shift+Tab go round the page's own stops instead.

/** What can take the focus by Tab, in the page's order (no stop has a positive tabindex). */
const STOPS =
  "a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), " +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * Where Tab (or with `backwards` Shift+Tab) sends the focus from stop `at` of `count` (−1: the
 * focus is on none of them): round to the other end from the last (the first), or null where the
 * browser's own order stays. From the page itself (the focused element went away, as the button
 * that led to a new screen does) the first stop, or the last, is where the window's Tab goes: the
 * web view would go on from where the element was, or leave the page.
 */
export function roundStop(count: number, at: number, backwards: boolean): number | null {
  if (count === 0) return null;
  if (at < 0) return backwards ? count - 1 : 0;
  if (!backwards && at === count - 1) return 0;
  if (backwards && at === 0) return count - 1;
  return null;
}

/** Keeps Tab within the page's stops; answers the call that stops it. */
export function keepTabInPage(doc: Document): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Tab" || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
    const stops = [...doc.querySelectorAll<HTMLElement>(STOPS)].filter(
      (el) => el.tabIndex >= 0 && el.getClientRects().length > 0 && !el.closest("[inert]"),
    );
    const active = doc.activeElement;
    // Within an element of its own keys (an entry of the item menu), the focus is not the page's.
    if (active !== null && active !== doc.body && !stops.includes(active as HTMLElement)) return;
    const to = roundStop(stops.length, stops.indexOf(active as HTMLElement), e.shiftKey);
    if (to === null) return;
    e.preventDefault();
    // Shown as a key's focus is, even after the pointer set the focus before.
    stops[to].focus({ focusVisible: true } as FocusOptions);
  };
  doc.addEventListener("keydown", onKey);
  return () => doc.removeEventListener("keydown", onKey);
}
