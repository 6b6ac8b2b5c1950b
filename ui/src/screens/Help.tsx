// The help overlay: the keyboard shortcuts, in a modal dialog. The focus goes to its Close
// button when it opens, Tab and Shift+Tab stay inside it, and no key reaches the screen behind.
// Escape, F1 and "?" close it; the focus then goes back where it was (App keeps that element).
import { useLayoutEffect, useRef } from "preact/hooks";
import { isHelpKey, shortcutGroups } from "../shortcuts";

/** The elements Tab goes through inside the dialog, in order. */
function focusable(root: HTMLElement): HTMLElement[] {
  return Array.from(
    root.querySelectorAll<HTMLElement>(
      "button:not([disabled]), [href], [tabindex]:not([tabindex='-1'])",
    ),
  );
}

export function Help({ inWindow, onClose }: { inWindow: boolean; onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  // Before the next key can arrive: the keys belong to the dialog from its first frame.
  useLayoutEffect(() => {
    dialog.current?.querySelector<HTMLElement>(".help-close")?.focus();
  }, []);

  const onKey = (e: KeyboardEvent) => {
    // The screen behind is inert while the dialog is open: its keys ("/", the list's) stop here.
    e.stopPropagation();
    if (e.key === "Escape" || isHelpKey(e, false)) {
      e.preventDefault();
      onClose();
      return;
    }
    if (e.key !== "Tab" || !dialog.current) return;
    const items = focusable(dialog.current);
    const first = items[0];
    const last = items[items.length - 1];
    if (!first || !last) return;
    const at = document.activeElement;
    if (e.shiftKey && (at === first || !dialog.current.contains(at))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (at === last || !dialog.current.contains(at))) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <div class="help-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={dialog}
        class="help"
        role="dialog"
        aria-modal="true"
        aria-labelledby="help-title"
        onKeyDown={onKey}
      >
        <div class="help-head">
          <h2 id="help-title">Keyboard shortcuts</h2>
          <button type="button" class="help-close" onClick={onClose}>
            Close
          </button>
        </div>
        {shortcutGroups(inWindow).map((g) => (
          <section key={g.title} class="help-group" aria-label={g.title}>
            <h3>{g.title}</h3>
            <dl>
              {g.shortcuts.map((s) => (
                <div key={s.does} class="help-row">
                  <dt>
                    {s.keys.map((k, i) => (
                      <span key={k}>
                        {i > 0 && <span class="help-or"> or </span>}
                        <kbd>{k}</kbd>
                      </span>
                    ))}
                  </dt>
                  <dd>{s.does}</dd>
                </div>
              ))}
            </dl>
          </section>
        ))}
      </div>
    </div>
  );
}
