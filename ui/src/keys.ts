// The keys of the item list and the disk map, which work alike: one of the view's children has
// the keyboard's attention, the arrows move it and select what they reach, and the other keys act
// on it. Pure, so the list and the chart share it and it is tested without a DOM.

export type NavAction =
  /** Select the item at `index` and give it the keyboard's attention. */
  | { kind: "move"; index: number }
  /** Select the item at `index` (a file's Enter, Space). */
  | { kind: "select"; index: number }
  /** Open the folder at `index`; a file is selected instead. */
  | { kind: "drill"; index: number }
  | { kind: "up" }
  /** Ask to clean the item at `index`. */
  | { kind: "clean"; index: number }
  /** Scan again the folder at `index`; −1 (an empty list), or a file there: the folder shown. */
  | { kind: "refresh"; index: number };

/**
 * What a key does in a list of `count` items whose item `index` has the keyboard's attention (−1
 * when none has yet: the first item then stands in). null for keys that are not ours, which the
 * caller leaves to the browser. Keys held with Ctrl, Alt or Meta are never ours.
 */
export function navKey(
  key: string,
  index: number,
  count: number,
  mods: { ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean } = {},
): NavAction | null {
  if (mods.ctrlKey || mods.altKey || mods.metaKey) return null;
  if (key === "Backspace" || key === "ArrowLeft") return { kind: "up" };
  if (key === "r" || key === "R") {
    return { kind: "refresh", index: count === 0 ? -1 : Math.min(Math.max(index, 0), count - 1) };
  }
  if (count === 0) return null;
  const at = Math.min(Math.max(index, 0), count - 1);
  switch (key) {
    case "ArrowDown":
      return { kind: "move", index: index < 0 ? 0 : Math.min(at + 1, count - 1) };
    case "ArrowUp":
      return { kind: "move", index: index < 0 ? 0 : Math.max(at - 1, 0) };
    case "Home":
      return { kind: "move", index: 0 };
    case "End":
      return { kind: "move", index: count - 1 };
    case "Enter":
    case "ArrowRight":
      return { kind: "drill", index: at };
    case " ":
      return { kind: "select", index: at };
    case "Delete":
      return { kind: "clean", index: at };
    default:
      return null;
  }
}
