// The explore screen: header with breadcrumbs, access banner, disk map and
// legend on the left, item list and detail panel on the right, and the toast.
// The header's "✦ … reclaimable" opens the "What can I free?" view (Free.tsx)
// in the disk map's place, the panel beside it. The list and the disk map take
// the same keys (keys.ts); the focus moves on purpose when the view changes,
// the strip opens or closes and a clean ends.
import { useEffect } from "preact/hooks";
import {
  formatShare,
  formatSize,
  freeSpace,
  groupDigits,
  itemDescription,
  legendEntries,
  madeOn,
  tierColor,
  tierColors,
  tierKey,
  tierLabel,
} from "../format";
import { reclaimableLabel, reclaimableTotal } from "../freeing";
import { isMenuKey } from "../itemMenu";
import { navKey } from "../keys";
import type { FocusTaker, FocusTarget, PageState } from "../page";
import { slice } from "../page/state";
import {
  cleanButtonLabel,
  confirmSentence,
  detailRows,
  inVainNote,
  isPlainMove,
  present,
  sharedNote,
  shownChildren,
  trashQuestion,
} from "../panel";
import {
  baseName,
  belowHome,
  looseFolder,
  shownHome,
  tildePath,
  trail,
  upTarget,
  within,
} from "../paths";
import type { DiskStats, Explanation, ScanFileInfo, SubNode } from "../types";
import { wordsFor } from "../words";
import { ConfirmStrip } from "./Confirm";
import { TakeFocus } from "./Focus";
import { FREE_STATE, FreeView, type FreeCalls } from "./Free";
import { ItemMenuLayer, openItemMenu } from "./ItemMenu";
import { Brand } from "./Logo";
import { TierMark } from "./Mark";
import { Sunburst, type ChartCalls } from "./Sunburst";
import { SHARED_BLOCKS_SENTENCE, VolumeNotes, VolumeUnknown } from "./Volume";

/** What the explore screen draws, the "What can I free?" view's part included. */
export const EXPLORE_STATE = [
  ...FREE_STATE,
  "view",
  "cursor",
  "pointed",
  "refreshing",
  "confirming",
  "trashOffers",
  "scanFile",
  "homePath",
  "platform",
  "fdaGranted",
  "scanRunning",
  "progress",
  "disk",
  "diskUnknown",
  "rootSize",
  "scanSeconds",
  "unreadPlaces",
  "freeOpen",
  "freedTotal",
  "trashedTotal",
  "toastText",
] as const;

/** Moving about the map (the page's `explore`). */
export interface MapCalls extends ChartCalls {
  explore: ChartCalls["explore"] & {
    showPath(path: string, focus: FocusTarget): void;
    selectFree(path: string): void;
    refresh(path: string, focus?: FocusTarget): Promise<void>;
    reveal(path?: string): void;
  };
}

/** The panel's clean and its strip (the page's `clean`). */
export interface CleanCalls {
  clean: {
    ask(from?: FocusTarget): void;
    askOf(path: string, from: FocusTarget): void;
    confirm(): Promise<void>;
    cancel(): void;
    stop(): void;
    toTrash(): Promise<void>;
  };
}

export type ExploreProps = Pick<PageState, (typeof EXPLORE_STATE)[number]> &
  MapCalls &
  CleanCalls &
  FreeCalls & {
    /** The scanned folder: the crumbs above it are not links, going up stops there. */
    scanRoot: string;
    scan: { stop(): void; newScan(): void };
    access: { grant(): void };
    takeFocus: FocusTaker;
  };

function Crumbs({
  view,
  home,
  scanRoot,
  explore,
}: {
  view: SubNode | null;
  home: string;
  scanRoot: string;
  explore: Pick<MapCalls["explore"], "showPath">;
}) {
  const items = view ? trail(view.path, home, scanRoot) : [];
  return (
    <nav class="crumbs" aria-label="Folder path">
      {items.map((c, i) => [
        i > 0 && (
          <span class="crumb-sep" aria-hidden="true">
            /
          </span>
        ),
        "gap" in c ? (
          <span class="crumb crumb-gap" title={c.hidden.join(" / ")}>
            …
          </span>
        ) : c.link ? (
          <button
            type="button"
            class="crumb"
            title={c.label}
            onClick={() => explore.showPath(c.path, "list")}
          >
            {c.label}
          </button>
        ) : (
          <span
            class={c.current ? "crumb current" : "crumb above-root"}
            title={c.label}
            aria-current={c.current ? "location" : undefined}
          >
            {c.label}
          </span>
        ),
      ])}
    </nav>
  );
}

/** While a scan runs behind the explore screen (a rescan): what it has counted, and Stop. */
function Rescan({ entries, scan }: { entries: number; scan: { stop(): void } }) {
  return (
    <>
      <span class="rescan">
        <span class="spinner small" aria-hidden="true" />
        <span role="status">Scanning…</span>
        <span class="rescan-count">{groupDigits(entries)} items</span>
      </span>
      <button type="button" onClick={() => scan.stop()}>
        Stop
      </button>
    </>
  );
}

/** What the scanned folder is called in the header: "Home", its name, or "/". */
export function rootLabel(root: string, home: string): string {
  return belowHome(root, home) === "" ? "Home" : baseName(root);
}

/**
 * The volume's free and total space, and what part of it the scanned folder takes, drawn as well
 * on a small bar: used space, the scanned folder's part of it darker.
 */
export function DiskSpace({
  disk,
  rootSize,
  label,
}: {
  disk: DiskStats;
  rootSize: number | null;
  label: string;
}) {
  const share = rootSize !== null && disk.total > 0 ? formatShare(rootSize, disk.total) : null;
  const text = freeSpace(disk) + (share !== null ? ` · ${label} takes ${share}` : "");
  const part = (n: number) =>
    `${disk.total > 0 ? Math.min(100, Math.max(0, (n / disk.total) * 100)) : 0}%`;
  return (
    <span class="disk-space">
      <span class="disk-bar" aria-hidden="true">
        <span class="disk-used" style={{ width: part(disk.total - disk.free) }} />
        {rootSize !== null && <span class="disk-scanned" style={{ width: part(rootSize) }} />}
      </span>
      {/* Cut short when the header is crowded; whole on hover. */}
      <span class="disk-text" title={text}>
        {text}
      </span>
    </span>
  );
}

/** The header's count of what the scan could not read: "3 places could not be read". */
export function unreadText(count: number): string {
  return `${groupDigits(count)} ${count === 1 ? "place" : "places"} could not be read`;
}

/** Where a map read from a scan file came from: the file, the program that wrote it, and when. */
export function sourceText(file: ScanFileInfo, locale?: string, timeZone?: string): string {
  const when = madeOn(file.timestamp, locale, timeZone);
  let text = `From ${baseName(file.path)}`;
  if (file.made_by !== "") text += `, made by ${file.made_by}`;
  if (when !== null) text += `${file.made_by !== "" ? " on" : ", made"} ${when}`;
  return text;
}

function Source({ file, home }: { file: ScanFileInfo; home: string }) {
  return (
    <>
      <span class="scan-source" title={`${sourceText(file)}\n${tildePath(file.path, home)}`}>
        {sourceText(file)}
      </span>
      <span class="read-only" title="Read from a scan file: it can be looked at, not changed.">
        Read-only
      </span>
    </>
  );
}

function Header({ home, ...s }: ExploreProps & { home: string }) {
  return (
    <header>
      {/* Closing the "What can I free?" view gives the focus back to its button, or the list. */}
      <TakeFocus
        takeFocus={s.takeFocus}
        target="free-button"
        selector={[".free-button", LIST_FOCUS]}
      />
      <Brand />
      <Crumbs view={s.view} home={home} scanRoot={s.scanRoot} explore={s.explore} />
      <div class="header-right">
        {s.scanRunning && <Rescan entries={s.progress.entries} scan={s.scan} />}
        {s.scanFile !== null && <Source file={s.scanFile} home={s.homePath} />}
        {s.scanFile === null && s.disk !== null && (
          <DiskSpace
            disk={s.disk}
            rootSize={s.rootSize}
            label={rootLabel(s.scanRoot, s.homePath)}
          />
        )}
        {s.scanFile === null && s.disk !== null && <VolumeNotes disk={s.disk} />}
        {s.scanFile === null && s.diskUnknown !== null && <VolumeUnknown why={s.diskUnknown} />}
        {!s.scanRunning && s.scanFile === null && s.scanSeconds !== null && (
          <span class="scan-time">scanned in {s.scanSeconds.toFixed(1)}s</span>
        )}
        {!s.scanRunning && s.unreadPlaces > 0 && (
          // Cut short when the header is crowded; whole on hover.
          <span class="unread-note" title={unreadText(s.unreadPlaces)}>
            {unreadText(s.unreadPlaces)}
          </span>
        )}
        {s.scanFile === null && reclaimableTotal(s.reclaimable) > 0 && (
          <button
            type="button"
            class="free-button"
            aria-pressed={s.freeOpen}
            title="What can I free?"
            onClick={() => s.free.toggle()}
          >
            {reclaimableLabel(s.reclaimable)}
          </button>
        )}
        {s.freedTotal > 0 && <span class="freed-badge">✦ {formatSize(s.freedTotal)} freed</span>}
        {/* Apart from what was freed: it takes its space until the Trash is emptied. */}
        {s.trashedTotal > 0 && (
          <span class="trashed-badge">{formatSize(s.trashedTotal)} waiting in the Trash</span>
        )}
        <button type="button" onClick={() => s.scan.newScan()}>
          New scan
        </button>
      </div>
    </header>
  );
}

function Legend() {
  return (
    <div class="legend">
      {legendEntries.map(([tier, text]) => (
        <span key={tier}>
          <span
            class="swatch mark"
            data-tier={tier}
            style={{ background: tierColors[tier] }}
            aria-hidden="true"
          />
          {text}
        </span>
      ))}
    </div>
  );
}

function Row({
  explore,
  node,
  share,
  active,
  linked,
  focusable,
}: {
  explore: MapCalls["explore"];
  node: SubNode;
  /** Its part of the folder shown. */
  share: string;
  active: boolean;
  /** The pointer is on it, or on its part of the disk map. */
  linked: boolean;
  focusable: boolean;
}) {
  return (
    <div
      class={["row", active && "active", linked && "linked"].filter(Boolean).join(" ")}
      role="option"
      aria-selected={active}
      aria-label={itemDescription(node, share)}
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
        {present(node.rule_name) && " "}
        {present(node.rule_name) && <span class="row-rule">{node.rule_name}</span>}
      </span>{" "}
      <span class="row-size">{formatSize(node.size)}</span> <span class="row-share">{share}</span>{" "}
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

/** The index of the view's child with the keyboard's attention, or −1 when none has it. */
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
const LIST_FOCUS = '.list [role="listbox"] [tabindex="0"], .list [role="listbox"][tabindex="0"]';

/** What the item list draws and calls. */
const LIST_PROPS = [
  "view",
  "cursor",
  "selection",
  "pointed",
  "explore",
  "clean",
  "takeFocus",
] as const;

function List({
  view,
  cursor,
  selection,
  pointed,
  explore,
  clean,
  takeFocus,
}: Pick<ExploreProps, (typeof LIST_PROPS)[number]>) {
  const selected = selection?.path;
  // The summed smaller items are a row like the others, explained by the page itself.
  const children = view ? shownChildren(view) : [];
  const index = cursorIndex(children, cursor, selected);
  const focusAt = Math.max(index, 0);
  const share = (n: number) => formatShare(n, view?.size ?? 0);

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

  return (
    <div class="list">
      <TakeFocus takeFocus={takeFocus} target="list" selector={LIST_FOCUS} />
      <KeepInSight path={pointed} />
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
            active={c.path === selected}
            linked={pointed !== null && within(pointed, c.path)}
            focusable={i === focusAt}
          />
        ))}
      </div>
    </div>
  );
}

function Actions({
  sel,
  confirming,
  cleaning,
  trashOffers,
  scanFile,
  refreshing,
  platform,
  on,
  takeFocus,
}: PanelProps & { sel: Explanation }) {
  // Its own cleaner freed nothing: running it again would do no better, the Trash is offered.
  const offer = sel.cleanable ? trashOffers.find((o) => o.path === sel.path) : undefined;
  const plain = isPlainMove(sel);
  return (
    <div class="panel-actions">
      <TakeFocus takeFocus={takeFocus} target="confirm" selector=".panel .confirm [data-focus]" />
      <TakeFocus
        takeFocus={takeFocus}
        target="clean"
        selector={[".panel-actions > button.clean-action", ".panel-actions > button.primary"]}
      />
      {offer && (
        <>
          <p class="in-vain-note">{inVainNote(offer.detail)}</p>
          <button
            type="button"
            class="primary"
            aria-disabled={cleaning}
            onClick={() => void on.clean.toTrash()}
          >
            {cleaning ? "Moving…" : "Move to Trash"}
          </button>
        </>
      )}
      {sel.cleanable && !offer && !confirming && (
        // Waits while another clean runs (all safe items, or the Trash). An item no rule knows
        // gets a plain button: nothing vouches for it.
        <button
          type="button"
          class={plain ? "clean-action" : "primary clean-action"}
          aria-disabled={cleaning}
          onClick={() => on.clean.ask()}
        >
          {cleanButtonLabel(sel)}
        </button>
      )}
      {sel.cleanable && !offer && confirming && (
        // For an item no rule knows, Cancel has the focus: a key that opened the question, held
        // or pressed again, never answers it.
        <ConfirmStrip
          label={plain ? "Confirm the move to the Trash" : "Confirm the clean"}
          sentenceId="confirm-sentence"
          sentence={plain ? trashQuestion(sel) : confirmSentence(sel)}
          confirmText={plain ? "Move to Trash" : "Confirm"}
          focus={plain ? "cancel" : "confirm"}
          busy={cleaning}
          busyText={plain ? "Moving…" : "Cleaning…"}
          onConfirm={() => void on.clean.confirm()}
          onCancel={() => on.clean.cancel()}
          onStop={() => on.clean.stop()}
        />
      )}
      {sel.protected && (
        <span class="protected-note">Protected. Kestrin never one-click cleans this.</span>
      )}
      {!sel.protected && present(sel.kept_reason) && (
        <span class="protected-note">{sel.kept_reason}</span>
      )}
      {/* A map read from a scan file names another computer's folders: nothing to show or scan. */}
      {sel.is_dir && scanFile === null && (
        <button
          type="button"
          class="refresh"
          aria-disabled={refreshing !== null}
          title="Scan this folder again (R in the list or on the map)"
          onClick={() => void on.explore.refresh(sel.path)}
        >
          {refreshing === sel.path ? "Refreshing…" : "Refresh"}
        </button>
      )}
      {scanFile === null && !sel.loose && (
        <button type="button" onClick={() => on.explore.reveal()}>
          {wordsFor(platform).reveal}
        </button>
      )}
    </div>
  );
}

/** What the detail panel draws and does. */
interface PanelProps {
  selection: Explanation | null;
  confirming: boolean;
  cleaning: boolean;
  trashOffers: PageState["trashOffers"];
  scanFile: ScanFileInfo | null;
  refreshing: string | null;
  platform: PageState["platform"];
  home: string;
  /** The scanned folder's volume may share blocks between files. */
  sharesBlocks: boolean;
  on: CleanCalls & { explore: Pick<MapCalls["explore"], "refresh" | "reveal"> };
  takeFocus: FocusTaker;
}

function Panel(props: PanelProps) {
  const sel = props.selection;
  if (!sel) {
    return (
      <section class="panel empty" aria-label="Details">
        Select anything to see what it is, whether it comes back, and how to clean it properly.
      </section>
    );
  }
  const color = tierColor(sel.tier);
  const tier = tierKey(sel.tier);
  return (
    <section class="panel" aria-label="Details">
      <div class="panel-head">
        <span class="panel-path">
          {sel.loose
            ? `${tildePath(looseFolder(sel.path), props.home)} · ${sel.name}`
            : tildePath(sel.path, props.home)}
        </span>
        {!sel.loose && (
          <span class="badge" style={{ color: `var(--tier-${tier}-text)`, borderColor: color }}>
            <TierMark tier={tier} />
            {tierLabel(sel.tier)}
          </span>
        )}
      </div>
      <div class="panel-what">{sel.what}</div>
      {sharedNote(sel) !== null && <p class="panel-shared">{sharedNote(sel)}</p>}
      <table>
        <tbody>
          {detailRows(sel).map((r) => (
            <tr key={r.label}>
              <td>{r.label}</td>
              <td class={r.cls}>{r.value}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {props.sharesBlocks && <p class="panel-note">{SHARED_BLOCKS_SENTENCE}</p>}
      <Actions {...props} sel={sel} />
    </section>
  );
}

export function Explore(s: ExploreProps) {
  const access = wordsFor(s.platform).access;
  const home = shownHome(s.scanFile, s.homePath);
  const panel: PanelProps = {
    selection: s.selection,
    confirming: s.confirming,
    cleaning: s.cleaning,
    trashOffers: s.trashOffers,
    scanFile: s.scanFile,
    refreshing: s.refreshing,
    platform: s.platform,
    home,
    sharesBlocks: s.scanFile === null && s.disk?.shares_blocks === true,
    on: { clean: s.clean, explore: s.explore },
    takeFocus: s.takeFocus,
  };
  return (
    <div class="explore">
      <Header {...s} home={home} />
      {access && s.fdaGranted === false && (
        <div class="locked-banner">
          <span>{access.lockedBanner}</span>
          <button type="button" onClick={() => s.access.grant()}>
            Enable
          </button>
        </div>
      )}
      <main class={s.freeOpen ? "freeing" : undefined}>
        <h1 class="sr-only">
          {s.view ? `Contents of ${tildePath(s.view.path, home)}` : "Scan results"}
        </h1>
        {s.freeOpen ? (
          <>
            <FreeView
              {...slice(s, FREE_STATE)}
              home={home}
              free={s.free}
              explore={s.explore}
              clean={s.clean}
              takeFocus={s.takeFocus}
            />
            <div class="right">
              <Panel {...panel} />
            </div>
          </>
        ) : (
          <>
            <section class="left" aria-label="Disk map">
              {s.view && (
                <Sunburst
                  view={s.view}
                  selectedPath={s.selection?.path ?? null}
                  cursor={s.cursor}
                  pointed={s.pointed}
                  canGoUp={upTarget(s.view.path, s.scanRoot) !== null}
                  explore={s.explore}
                  clean={s.clean}
                  takeFocus={s.takeFocus}
                />
              )}
              <Legend />
            </section>
            <section class="right" aria-label="Items">
              <List {...slice(s, LIST_PROPS)} />
              <Panel {...panel} />
            </section>
          </>
        )}
      </main>
      <div class="toast-region" role="status" aria-live="polite">
        {s.toastText !== null && <div class="toast">{s.toastText}</div>}
      </div>
      <ItemMenuLayer
        selection={s.selection}
        scanFile={s.scanFile}
        refreshing={s.refreshing}
        cleaning={s.cleaning}
        platform={s.platform}
        explore={s.explore}
        clean={s.clean}
      />
    </div>
  );
}
