// The keyboard shortcuts the help overlay lists, and the keys that open it. The list's and the
// map's rows name the action navKey gives their first key, so a change there shows here.
import type { NavAction } from "./keys";

export interface Shortcut {
  /** The keys as the overlay writes them; any one of them does it. */
  keys: readonly string[];
  does: string;
  /** For the list's and the map's keys: the key navKey is given, and what it must answer. */
  nav?: { key: string; kind: NavAction["kind"] };
}

export interface ShortcutGroup {
  title: string;
  shortcuts: readonly Shortcut[];
}

/** The shortcuts, by where they work; Ctrl+Q only where there is a window to close. */
export function shortcutGroups(inWindow: boolean): ShortcutGroup[] {
  const everywhere: Shortcut[] = [
    { keys: ["F1", "?"], does: "Show these shortcuts" },
    { keys: ["Esc"], does: "Close what is open" },
    { keys: ["F5"], does: "Scan the folder shown again" },
    { keys: ["Ctrl+F", "/"], does: "Search the scanned folders" },
  ];
  if (inWindow) everywhere.push({ keys: ["Ctrl+Q"], does: "Quit Kestrin" });
  return [
    { title: "Everywhere", shortcuts: everywhere },
    {
      title: "In the list and the disk map",
      shortcuts: [
        {
          keys: ["↑", "↓"],
          does: "Move to the item above or below",
          nav: { key: "ArrowDown", kind: "move" },
        },
        {
          keys: ["Home", "End"],
          does: "Go to the first or last item",
          nav: { key: "End", kind: "move" },
        },
        { keys: ["Enter", "→"], does: "Open the folder", nav: { key: "Enter", kind: "drill" } },
        { keys: ["Backspace", "←"], does: "Go up a level", nav: { key: "Backspace", kind: "up" } },
        { keys: ["Space"], does: "Select the item", nav: { key: " ", kind: "select" } },
        { keys: ["Delete"], does: "Clean the item…", nav: { key: "Delete", kind: "clean" } },
        { keys: ["R"], does: "Scan the item again", nav: { key: "r", kind: "refresh" } },
      ],
    },
  ];
}

/** Whether a key opens the help: F1, or "?" when the focus is not in a field being typed in. */
export function isHelpKey(
  e: { key: string; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean },
  typing: boolean,
): boolean {
  if (e.ctrlKey || e.altKey || e.metaKey) return false;
  return e.key === "F1" || (e.key === "?" && !typing);
}

/** Whether F5, alone, was pressed: the folder shown is scanned again. */
export function isRescanKey(e: {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
}): boolean {
  return e.key === "F5" && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey;
}
