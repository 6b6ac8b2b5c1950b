// Where the keyboard's focus goes: the screens name the element by a selector, so that they
// themselves stay plain functions of the page state.
import { useEffect } from "preact/hooks";
import type { FocusTaker, FocusTarget } from "../page";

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
 * Focuses the element when the page asks for `target`, once the page shows the state the request
 * came with: `takeFocus` is made for the render that drew this (see `Page.focusTaker`).
 */
export function TakeFocus({
  takeFocus,
  target,
  selector,
}: {
  takeFocus: FocusTaker;
  target: FocusTarget;
  /** The element, or several to try in order. */
  selector: string | readonly string[];
}) {
  useEffect(() => {
    if (takeFocus(target)) focus(selector);
  });
  return null;
}
