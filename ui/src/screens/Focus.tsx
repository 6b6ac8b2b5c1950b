// Where the keyboard's focus goes: the screens name the element by a selector, so that they
// themselves stay plain functions of the page state.
import { useEffect } from "preact/hooks";
import type { FocusTarget, Page } from "../page";

/** Focuses the first element that one of the selectors finds, trying them in order. */
function focus(selector: string | readonly string[]): void {
  for (const one of typeof selector === "string" ? [selector] : selector) {
    const element = document.querySelector<HTMLElement>(one);
    if (element) {
      element.focus();
      return;
    }
  }
}

/** Focuses the element once, when the screen holding this shows. */
export function FocusOnShow({ selector }: { selector: string }) {
  useEffect(() => focus(selector), []);
  return null;
}

/**
 * Focuses the element when the page asks for `target` (see `Page.takeFocus`), once the page shows
 * the state the request came with: effects run a frame after their render, and a render of an
 * older state (a list about to be replaced) must not take the request.
 */
export function TakeFocus({
  page,
  target,
  selector,
}: {
  page: Page;
  target: FocusTarget;
  /** The element, or several to try in order. */
  selector: string | readonly string[];
}) {
  const rendered = page.state;
  useEffect(() => {
    if (rendered === page.state && page.takeFocus(target)) focus(selector);
  });
  return null;
}
