// The menu of an item of the list or the disk map (itemMenu.ts says what it offers). The explore
// screen holds one layer for it; its rows and the disk map open it with `openItemMenu`, on a right
// click, the Menu key or Shift+F10. It takes the focus while open and gives it back when it closes.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { menuEntries, menuPlace, type MenuContext, type MenuEntry } from "../itemMenu";
import type { FocusTarget } from "../page";
import type { SubNode } from "../types";

/** A menu to open: for `node`, at (x, y) in the window, asked from the list or the disk map. */
export interface MenuRequest {
  node: SubNode;
  x: number;
  y: number;
  from: Extract<FocusTarget, "list" | "chart">;
  /** The element that had the focus: it gets it back when the menu closes without acting. */
  invoker: HTMLElement | null;
}

type Opener = (request: MenuRequest) => void;

/** The layer that shows the menu: the explore screen's, while it shows. */
let layer: Opener | null = null;

/** Opens the item menu of the explore screen; nothing happens while no screen holds one. */
export function openItemMenu(request: MenuRequest): void {
  layer?.(request);
}

/** What the menu's entries do (the page's `explore` and `clean`). */
export interface ItemMenuCalls {
  explore: {
    select(node: SubNode): void;
    drill(node: SubNode, focus?: FocusTarget): void;
    refresh(path: string, focus?: FocusTarget): Promise<void>;
    reveal(path?: string): void;
  };
  clean: { askOf(path: string, from: FocusTarget): void };
}

/** Puts `text` on the clipboard; where the clipboard's interface is refused, by a copy command. */
async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // A page in a context without the clipboard's interface: the older way.
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.append(area);
  area.select();
  document.execCommand("copy");
  area.remove();
}

export function ItemMenuLayer({ explore, clean, ...context }: MenuContext & ItemMenuCalls) {
  const [open, setOpen] = useState<MenuRequest | null>(null);
  const opener: Opener = (request) => {
    if (menuEntries(request.node, context).length === 0) return;
    // A second ask for the one menu open (a key that also sends the browser's menu event).
    if (open !== null && open.node.path === request.node.path) return;
    // As a right click in a file manager: the item is selected, so the panel shows what the
    // menu acts on (and its clean, once explained).
    if (context.selection?.path !== request.node.path) explore.select(request.node);
    setOpen(request);
  };
  // The newest opener, for this render's state: set at every render, dropped when the screen goes.
  layer = opener;
  useEffect(
    () => () => {
      layer = null;
    },
    [],
  );
  if (open === null) return null;
  return (
    <ItemMenu
      request={open}
      entries={menuEntries(open.node, context)}
      close={(giveBack) => {
        setOpen(null);
        if (giveBack) open.invoker?.focus();
      }}
      act={(entry) => {
        const { node, from } = open;
        setOpen(null);
        switch (entry.action) {
          case "open":
            explore.drill(node, from);
            break;
          case "reveal":
            open.invoker?.focus();
            explore.reveal(node.path);
            break;
          case "copy":
            open.invoker?.focus();
            void copyText(node.path);
            break;
          case "refresh":
            void explore.refresh(node.path, from);
            break;
          case "clean":
            clean.askOf(node.path, from);
            break;
        }
      }}
    />
  );
}

function ItemMenu({
  request,
  entries,
  close,
  act,
}: {
  request: MenuRequest;
  entries: MenuEntry[];
  /** Closes the menu; with `giveBack`, the focus returns to where it was. */
  close(giveBack: boolean): void;
  act(entry: MenuEntry): void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  // Placed once its size is known, whole within the window.
  useLayoutEffect(() => {
    const menu = box.current;
    if (!menu) return;
    setPlace(
      menuPlace(
        request.x,
        request.y,
        { width: menu.offsetWidth, height: menu.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [request]);
  // Then, once it can be seen (a hidden element takes no focus), the first entry takes the focus.
  const placed = place !== null;
  useLayoutEffect(() => {
    if (placed) box.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [placed, request]);

  // A press elsewhere (which then takes the focus), the window losing the focus or changing size
  // closes it.
  useEffect(() => {
    const onDown = (e: Event) => {
      if (!box.current?.contains(e.target as Node)) close(false);
    };
    // The focus goes back where it was: nothing else asked for it.
    const onLeave = () => close(true);
    document.addEventListener("pointerdown", onDown, true);
    window.addEventListener("blur", onLeave);
    window.addEventListener("resize", onLeave);
    return () => {
      document.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("blur", onLeave);
      window.removeEventListener("resize", onLeave);
    };
  });

  const onKey = (e: KeyboardEvent) => {
    const items = [...(box.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => items[(i + items.length) % items.length]?.focus();
    switch (e.key) {
      case "ArrowDown":
        go(at + 1);
        break;
      case "ArrowUp":
        go(at < 0 ? -1 : at - 1);
        break;
      case "Home":
        go(0);
        break;
      case "End":
        go(-1);
        break;
      case "Escape":
      case "Tab":
        close(true);
        break;
      case "ContextMenu":
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  return (
    <div
      ref={box}
      class="item-menu"
      role="menu"
      aria-label={`Actions for ${request.node.name}`}
      style={place ? { left: `${place.left}px`, top: `${place.top}px` } : { visibility: "hidden" }}
      onKeyDown={onKey}
      onContextMenu={(e) => e.preventDefault()}
    >
      {entries.map((entry) => (
        <button
          key={entry.action}
          type="button"
          role="menuitem"
          tabIndex={-1}
          class={entry.action === "clean" ? "item-menu-clean" : undefined}
          aria-disabled={entry.disabled}
          onClick={() => {
            if (!entry.disabled) act(entry);
          }}
        >
          {entry.label}
        </button>
      ))}
    </div>
  );
}
