// The menu of an item of the list or the disk map, opened by a right click, the Menu key or
// Shift+F10: what it offers for the item, and where it opens. Pure, so both places share it and
// it is tested without a DOM.
import { cleanButtonLabel } from "./panel";
import type { Explanation, Platform, ScanFileInfo, SubNode } from "./types";
import { wordsFor } from "./words";

export type MenuAction = "open" | "reveal" | "copy" | "refresh" | "clean";

export interface MenuEntry {
  action: MenuAction;
  label: string;
  /** Shown, and not to be chosen now (a refresh or a clean already runs). */
  disabled: boolean;
}

/** What the menu knows of the page when it opens. */
export interface MenuContext {
  /** The item explained in the panel: its clean is offered only once its explanation is in. */
  selection: Explanation | null;
  /** A map read from a scan file names another computer's folders: they can only be looked at. */
  scanFile: ScanFileInfo | null;
  refreshing: string | null;
  cleaning: boolean;
  platform: Platform | null;
}

/**
 * The menu for `node`, in the order it shows; empty for an entry that names no item of its own
 * (a folder's files together, the summed smaller items), which gets no menu.
 */
export function menuEntries(node: SubNode, c: MenuContext): MenuEntry[] {
  if (node.loose || node.drawn !== undefined) return [];
  const entries: MenuEntry[] = [];
  const local = c.scanFile === null;
  if (node.is_dir) entries.push({ action: "open", label: "Open", disabled: false });
  if (local)
    entries.push({ action: "reveal", label: wordsFor(c.platform).reveal, disabled: false });
  entries.push({ action: "copy", label: "Copy path", disabled: false });
  if (node.is_dir && local)
    entries.push({ action: "refresh", label: "Refresh", disabled: c.refreshing !== null });
  const sel = c.selection;
  if (local && sel !== null && sel.path === node.path && sel.cleanable)
    entries.push({ action: "clean", label: cleanButtonLabel(sel), disabled: c.cleaning });
  return entries;
}

/** Whether a key opens the menu of the item with the keyboard's focus: Menu, or Shift+F10. */
export function isMenuKey(e: {
  key: string;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}): boolean {
  if (e.ctrlKey || e.altKey || e.metaKey) return false;
  return e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey === true);
}

/**
 * Where a menu of `size` opens for a point (x, y) in a window of `room`: at the point, or moved
 * left or up so that it stays whole within the window, 4 px from its edges.
 */
export function menuPlace(
  x: number,
  y: number,
  size: { width: number; height: number },
  room: { width: number; height: number },
): { left: number; top: number } {
  const edge = 4;
  const left = Math.max(edge, Math.min(x, room.width - size.width - edge));
  const top = y + size.height + edge <= room.height ? y : Math.max(edge, y - size.height);
  return { left, top };
}
