// The explore screen's item list: column headers that sort it, filters for tier, size and age,
// and the search that finds folders by name anywhere in the scan and opens one in the map. The
// list takes the disk map's keys (keys.ts) in the order it shows its rows.
import { useEffect, useRef, useState } from "preact/hooks";
import { formatShare, formatSize, itemDescription, ruleNote, tierColor, tierKey } from "../format";
import { changeWords, childChange, type Change } from "../compare";
import { isMenuKey } from "../itemMenu";
import { navKey } from "../keys";
import {
  AGE_CHOICES,
  COLUMNS,
  filtering,
  listRows,
  nextOrder,
  NO_FILTERS,
  SIZE_CHOICES,
  TIER_CHOICES,
  touchedText,
  WHOLE_ITEMS,
  type Filters,
  type SortOrder,
} from "../listing";
import { shownChildren } from "../panel";
import { tildePath, within } from "../paths";
import type { FoundFolder, SearchResult, SubNode } from "../types";
import { GrowthCell } from "./Compare";
import { openItemMenu } from "./ItemMenu";
import type { ExploreProps, MapCalls } from "./Explore";
import { TakeFocus } from "./Focus";

/** The seconds since the epoch that the ages are counted to. */
const nowSeconds = () => Math.floor(Date.now() / 1000);

function Row({
  explore,
  node,
  share,
  touched,
  active,
  linked,
  focusable,
  change = { kind: "none" },
}: {
  explore: MapCalls["explore"];
  node: SubNode;
  /** Its part of the folder shown. */
  share: string;
  /** Its "Last touched" text. */
  touched: string;
  active: boolean;
  /** The pointer is on it, or on its part of the disk map. */
  linked: boolean;
  focusable: boolean;
  /** How it changed since the scan compared. */
  change?: Change;
}) {
  const words = changeWords(change);
  return (
    <div
      class={["row", active && "active", linked && "linked"].filter(Boolean).join(" ")}
      role="option"
      aria-selected={active}
      // The visible texts in their order: the time after the share, as the column shows it, then
      // the change.
      aria-label={itemDescription(
        node,
        [share, touched === "" || touched === "—" ? null : touched, words]
          .filter((part) => part !== null)
          .join(", "),
      )}
      tabIndex={focusable ? 0 : -1}
      data-path={node.path}
      onClick={() => explore.select(node)}
      onDblClick={() => explore.drill(node)}
      onMouseEnter={() => explore.point(node.path)}
      onMouseLeave={() => explore.point(null)}
      onContextMenu={(e) => {
        e.preventDefault();
        openItemMenu({
          node,
          x: e.clientX,
          y: e.clientY,
          from: "list",
          invoker: e.currentTarget,
        });
      }}
    >
      {node.loose || node.unreadable ? (
        // No tier's mark: the files of a folder are no item of their own, and what an unreadable
        // folder holds nobody here knows.
        <span class={node.loose ? "dot loose" : "dot hatched"} />
      ) : (
        <span
          class="dot mark"
          data-tier={tierKey(node.tier)}
          style={{ background: tierColor(node.tier) }}
        />
      )}
      {/* Spaces between the parts, so that what shows reads as words within the option's name. */}
      {/* A name cut short shows in full on hover. */}
      <span class="row-name" title={node.name}>
        {node.name}
        {ruleNote(node) !== null && " "}
        {ruleNote(node) !== null && <span class="row-rule">{ruleNote(node)}</span>}
      </span>{" "}
      <span class="row-size">{formatSize(node.size)}</span> <span class="row-share">{share}</span>{" "}
      <span class="row-touched">{touched}</span>{" "}
      {change.kind !== "none" && <GrowthCell change={change} />}
      {node.is_dir && (
        // The option's own keys open it (Enter, →); this is the pointer's way in.
        <span
          class="row-drill"
          title={`Open ${node.name}`}
          aria-hidden="true"
          onClick={(e) => {
            e.stopPropagation();
            explore.drill(node);
          }}
          onDblClick={(e) => e.stopPropagation()}
        >
          ›
        </span>
      )}
      {!node.is_dir && <span class="row-drill-room" aria-hidden="true" />}
    </div>
  );
}

/** The index of the row with the keyboard's attention, or −1 when none has it. */
function cursorIndex(
  children: readonly SubNode[],
  cursor: string | null,
  selected: string | undefined,
): number {
  const at = children.findIndex((c) => c.path === cursor);
  return at >= 0 ? at : children.findIndex((c) => c.path === selected);
}

/** Scrolls the list's row that the disk map points at into sight. */
export function KeepInSight({ path }: { path: string | null }) {
  useEffect(() => {
    if (path === null) return;
    const row = document.querySelector<HTMLElement>(".list .row.linked");
    // Not while the pointer is on the list itself: the row under it is already in sight.
    if (row && !row.matches(":hover")) row.scrollIntoView({ block: "nearest" });
  }, [path]);
  return null;
}

/** The folder R scans again: the item at `index` when it is a folder, else the folder shown. */
function refreshTarget(view: SubNode, children: readonly SubNode[], index: number): string {
  const node = children[index];
  return node?.is_dir ? node.path : view.path;
}

/** The list's focus stop: the option with the keyboard's attention, or an empty list itself. */
export const LIST_FOCUS =
  '.list [role="listbox"].options [tabindex="0"], .list [role="listbox"].options[tabindex="0"]';

/** What the item list draws and calls. */
export const LIST_PROPS = [
  "view",
  "cursor",
  "selection",
  "pointed",
  "explore",
  "clean",
  "takeFocus",
  "listOrder",
  "listFilters",
  "comparison",
] as const;

/** Whether a key press is typed into a field, where the search's keys are the field's own. */
export function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  return (
    el.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]') !== null
  );
}

/** The "/" or Ctrl+F that moves to the search field, when not typing in another field. */
export function isSearchKey(e: {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}): boolean {
  if (e.altKey || e.metaKey) return false;
  return (e.key === "/" && !e.ctrlKey) || (e.ctrlKey === true && (e.key === "f" || e.key === "F"));
}

/** What the search's line says of what it found. */
export function foundText(result: SearchResult | null, query: string): string {
  if (result === null) return "Searching…";
  const { matches, total } = result;
  if (total === 0) return `No folder named like “${query}”`;
  if (matches.length < total)
    return `The ${matches.length} largest of ${total.toLocaleString("en-US")} folders named like “${query}”`;
  return `${total} ${total === 1 ? "folder" : "folders"} named like “${query}”`;
}

export function Search({
  explore,
  home,
  onOpen,
}: {
  explore: MapCalls["explore"];
  home: string;
  onOpen: () => void;
}) {
  const [query, setQuery] = useState("");
  const [result, setResult] = useState<SearchResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [at, setAt] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const asked = useRef(0);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isSearchKey(e) || typing(e.target)) return;
      e.preventDefault();
      field.current?.focus();
      field.current?.select();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  const ask = (text: string) => {
    setQuery(text);
    setAt(0);
    setError(null);
    const n = ++asked.current;
    if (text.trim() === "") {
      setResult(null);
      return;
    }
    setResult(null);
    explore.search(text).then(
      (found) => n === asked.current && setResult(found),
      (e: unknown) => n === asked.current && setError(String(e)),
    );
  };
  const open = (m: FoundFolder) => {
    ask("");
    explore.showPath(m.path, "list");
    onOpen();
  };
  const matches = result?.matches ?? [];
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" && query !== "") {
      e.preventDefault();
      e.stopPropagation();
      ask("");
    } else if (e.key === "ArrowDown" && matches.length > 0) {
      e.preventDefault();
      setAt((i) => Math.min(i + 1, matches.length - 1));
    } else if (e.key === "ArrowUp" && matches.length > 0) {
      e.preventDefault();
      setAt((i) => Math.max(i - 1, 0));
    } else if (e.key === "Enter" && matches[at]) {
      e.preventDefault();
      open(matches[at]);
    }
  };
  const shown = query.trim() !== "";
  return (
    <div class="search">
      <input
        ref={field}
        type="search"
        class="search-field"
        placeholder="Find a folder by name  ( / )"
        aria-label="Find a folder by name"
        aria-controls={shown ? "search-results" : undefined}
        aria-activedescendant={shown && matches[at] ? `found-${at}` : undefined}
        value={query}
        onInput={(e) => ask((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={onKey}
      />
      {shown && (
        <div class="search-found">
          <p class="search-line" role="status">
            {error ?? foundText(result, query)}
          </p>
          <div id="search-results" role="listbox" aria-label="Folders found">
            {matches.map((m, i) => (
              <div
                key={m.path}
                id={`found-${i}`}
                class={i === at ? "found-row active" : "found-row"}
                role="option"
                aria-selected={i === at}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => open(m)}
              >
                <span
                  class="dot mark"
                  data-tier={tierKey(m.tier)}
                  style={{ background: tierColor(m.tier) }}
                />
                <span class="row-name" title={tildePath(m.path, home)}>
                  {m.name} <span class="found-path">{tildePath(m.path, home)}</span>
                </span>{" "}
                <span class="row-size">{formatSize(m.size)}</span>
              </div>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}

function FilterBar({ filters, onChange }: { filters: Filters; onChange: (f: Filters) => void }) {
  return (
    <div class="filters" role="group" aria-label="Filter the items">
      <select
        aria-label="Tier"
        value={filters.tier}
        onChange={(e) =>
          onChange({
            ...filters,
            tier: (e.currentTarget as HTMLSelectElement).value as Filters["tier"],
          })
        }
      >
        {TIER_CHOICES.map(([v, t]) => (
          <option value={v}>{t}</option>
        ))}
      </select>
      <select
        aria-label="Size"
        value={String(filters.larger)}
        onChange={(e) =>
          onChange({ ...filters, larger: Number((e.currentTarget as HTMLSelectElement).value) })
        }
      >
        {SIZE_CHOICES.map(([v, t]) => (
          <option value={String(v)}>{t}</option>
        ))}
      </select>
      <select
        aria-label="Age"
        value={String(filters.untouchedDays)}
        onChange={(e) =>
          onChange({
            ...filters,
            untouchedDays: Number((e.currentTarget as HTMLSelectElement).value),
          })
        }
      >
        {AGE_CHOICES.map(([v, t]) => (
          <option value={String(v)}>{t}</option>
        ))}
      </select>
    </div>
  );
}

function Headers({
  order,
  onSort,
  compared,
}: {
  order: SortOrder;
  onSort: (o: SortOrder) => void;
  /** The rows show how each item changed since the scan compared, in a column of their own. */
  compared: boolean;
}) {
  return (
    <div class="list-head" role="table" aria-label="Sort the items">
      <div role="row">
        {COLUMNS.map(([key, label]) => (
          <span
            key={key}
            class={`col col-${key}`}
            role="columnheader"
            aria-sort={order.key === key ? order.direction : "none"}
          >
            <button
              type="button"
              title={`Sort by ${label.toLowerCase()}`}
              onClick={() => onSort(nextOrder(order, key))}
            >
              {label}
              <span class="sort-arrow" aria-hidden="true">
                {order.key === key ? (order.direction === "ascending" ? "▲" : "▼") : ""}
              </span>
            </button>
          </span>
        ))}
        {compared && (
          <span class="col col-change" role="columnheader">
            Change
          </span>
        )}
      </div>
    </div>
  );
}

export function List({
  view,
  cursor,
  selection,
  pointed,
  explore,
  clean,
  takeFocus,
  home,
  listOrder: order,
  listFilters: filters,
  comparison,
}: Pick<ExploreProps, (typeof LIST_PROPS)[number]> & {
  /** The home folder as paths are shortened with it. */
  home: string;
}) {
  const selected = selection?.path;
  const now = nowSeconds();
  // The summed smaller items are a row like the others, explained by the page itself.
  const all = view ? shownChildren(view) : [];
  const children = listRows(all, order, filters, now);
  const index = cursorIndex(children, cursor, selected);
  const focusAt = Math.max(index, 0);
  const share = (n: number) => formatShare(n, view?.size ?? 0);
  const focusList = () => takeFocus("list");

  const onKey = (e: KeyboardEvent) => {
    const box = e.currentTarget as HTMLElement;
    const option = (i: number) => box.querySelectorAll<HTMLElement>('[role="option"]')[i];
    if (isMenuKey(e) && children.length > 0) {
      // The menu of the item with the keyboard's attention, opened under its name.
      e.preventDefault();
      const row = option(focusAt);
      const at = row?.getBoundingClientRect();
      openItemMenu({
        node: children[focusAt],
        x: (at?.left ?? 0) + 24,
        y: at?.bottom ?? 0,
        from: "list",
        invoker: row ?? null,
      });
      return;
    }
    const action = navKey(e.key, index, children.length, e);
    if (!action) return;
    e.preventDefault();
    if (action.kind === "up") {
      explore.goUp("list");
      return;
    }
    if (action.kind === "refresh") {
      if (view) void explore.refresh(refreshTarget(view, children, action.index), "list");
      return;
    }
    const node = children[action.index];
    switch (action.kind) {
      case "move":
        option(action.index)?.focus();
        explore.select(node);
        break;
      case "select":
        explore.select(node);
        break;
      case "drill":
        if (node.is_dir) explore.drill(node, "list");
        else explore.select(node);
        break;
      case "clean":
        clean.askOf(node.path, "list");
        break;
    }
  };

  const on = filtering(filters);
  return (
    <div class="list">
      <TakeFocus takeFocus={takeFocus} target="list" selector={LIST_FOCUS} />
      <KeepInSight path={pointed} />
      <Search explore={explore} home={home} onOpen={focusList} />
      <FilterBar filters={filters} onChange={(f) => explore.filter(f)} />
      {on && (
        <div class="filter-note">
          <p>
            {children.length} of {all.length} shown. {WHOLE_ITEMS}
          </p>
          <button type="button" class="filters-clear" onClick={() => explore.filter(NO_FILTERS)}>
            Clear filters
          </button>
        </div>
      )}
      <Headers order={order} onSort={(o) => explore.sortBy(o)} compared={comparison !== null} />
      <div
        class="options"
        role="listbox"
        aria-label={view ? `Items in ${view.name}` : "Items"}
        tabIndex={children.length === 0 ? 0 : -1}
        onKeyDown={onKey}
      >
        {children.map((c, i) => (
          <Row
            key={c.path}
            explore={explore}
            node={c}
            share={share(c.size)}
            touched={c.loose ? "" : touchedText(c.touched, now)}
            active={c.path === selected}
            linked={pointed !== null && within(pointed, c.path)}
            focusable={i === focusAt}
            change={childChange(c, comparison?.threshold ?? null)}
          />
        ))}
      </div>
    </div>
  );
}
