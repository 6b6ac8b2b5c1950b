// The explore screen: header with breadcrumbs, access banner, disk map and
// legend on the left, item list and detail panel on the right, and the toast.
// The header's "✦ … reclaimable" opens the "What can I free?" view (Free.tsx)
// in the disk map's place, the panel beside it. The list and the disk map take
// the same keys (keys.ts); the focus moves on purpose when the view changes,
// the strip opens or closes and a clean ends.
import {
  formatShare,
  freeSpace,
  legendEntries,
  madeOn,
  tierColor,
  tierColors,
  tierKey,
  tierLabel,
} from "../format";
import { reclaimableLabel, reclaimableTotal } from "../freeing";
import { filtering, WHOLE_ITEMS, type Filters, type SortOrder } from "../listing";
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
  trashQuestion,
} from "../panel";
import { baseName, belowHome, looseFolder, shownHome, tildePath, trail, upTarget } from "../paths";
import { drawnKinds } from "../sunburst/geometry";
import type { DiskStats, Explanation, ScanFileInfo, SearchResult, SubNode } from "../types";
import { wordsFor } from "../words";
import {
  COMPARE_STATE,
  CompareBar,
  CompareMenu,
  GrowthLegend,
  GrowthNotes,
  type CompareCalls,
} from "./Compare";
import { ConfirmStrip } from "./Confirm";
import { TakeFocus } from "./Focus";
import { FREE_STATE, FreeView, type FreeCalls } from "./Free";
import { List, LIST_FOCUS, LIST_PROPS } from "./List";
import { GREW_STATE, GrewView } from "./Grew";
import { ItemMenuLayer } from "./ItemMenu";
import { Brand } from "./Logo";
import { TierMark } from "./Mark";
import { Sunburst, type ChartCalls } from "./Sunburst";
import { STATUS_STATE, StatusLine, type ToastCalls } from "./Status";
import { SHARED_BLOCKS_SENTENCE, VolumeUnknown } from "./Volume";

/** What the explore screen draws, the "What can I free?" view's part included. */
export const EXPLORE_STATE = [
  ...FREE_STATE,
  ...COMPARE_STATE,
  ...GREW_STATE,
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
  "toastAction",
  "listOrder",
  "listFilters",
] as const;

export { KeepInSight } from "./List";

/** Moving about the map (the page's `explore`). */
export interface MapCalls extends ChartCalls {
  explore: ChartCalls["explore"] & {
    showPath(path: string, focus: FocusTarget): void;
    selectFree(path: string): void;
    refresh(path: string, focus?: FocusTarget): Promise<void>;
    reveal(path?: string): void;
    search(query: string): Promise<SearchResult>;
    sortBy(order: SortOrder): void;
    filter(filters: Filters): void;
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
  FreeCalls &
  CompareCalls & {
    /** The scanned folder: the crumbs above it are not links, going up stops there. */
    scanRoot: string;
    scan: { stop(): void; newScan(): void };
    access: { grant(): void };
    toast: ToastCalls;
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
            ›
          </span>
        ),
        "gap" in c ? (
          <span class="crumb crumb-gap" title={c.hidden.join(" › ")}>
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
  const free = freeSpace(disk);
  const takes = share !== null ? ` · ${label} takes ${share}` : "";
  const part = (n: number) =>
    `${disk.total > 0 ? Math.min(100, Math.max(0, (n / disk.total) * 100)) : 0}%`;
  // The free space always reads whole; what the folder takes gives way in a crowded header, and
  // the whole line is the title, over the bar too.
  return (
    <span class="disk-space" title={free + takes}>
      <span class="disk-bar" aria-hidden="true">
        <span class="disk-used" style={{ width: part(disk.total - disk.free) }} />
        {rootSize !== null && <span class="disk-scanned" style={{ width: part(rootSize) }} />}
      </span>
      <span class="disk-text">
        <span class="disk-free">{free}</span>
        {takes !== "" && <span class="disk-takes">{takes}</span>}
      </span>
    </span>
  );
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
        {s.scanFile !== null && <Source file={s.scanFile} home={s.homePath} />}
        {s.scanFile === null && s.disk !== null && (
          <DiskSpace
            disk={s.disk}
            rootSize={s.rootSize}
            label={rootLabel(s.scanRoot, s.homePath)}
          />
        )}
        {s.scanFile === null && s.diskUnknown !== null && <VolumeUnknown why={s.diskUnknown} />}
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
        {/* The scan's time, the cleans' figures and the volume's notes are in the status line. */}
        <button type="button" onClick={() => s.scan.newScan()}>
          New scan
        </button>
      </div>
    </header>
  );
}

/** The kinds of segment the map of `view` draws, each with its mark and colour. */
function Legend({ view }: { view: SubNode | null }) {
  const kinds = view ? drawnKinds(view) : new Set();
  return (
    <div class="legend">
      {legendEntries
        .filter(([key]) => kinds.has(key))
        .map(([key, text]) => (
          <span key={key}>
            {key === "grouped" || key === "unreadable" ? (
              <span
                class={key === "grouped" ? "swatch dot loose" : "swatch dot hatched"}
                aria-hidden="true"
              />
            ) : (
              <span
                class="swatch mark"
                data-tier={key}
                style={{ background: tierColors[key] }}
                aria-hidden="true"
              />
            )}
            {text}
          </span>
        ))}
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
  filtered,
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
      {sel.cleanable && !offer && confirming && filtered && (
        <p class="filter-note">{WHOLE_ITEMS}</p>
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
  /** A filter of the list is on: a clean from it takes whole items, and says so. */
  filtered: boolean;
  /** The map is compared with a stored scan. */
  compared: boolean;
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
      <GrowthNotes selection={sel} compared={props.compared} />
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
    filtered: filtering(s.listFilters),
    compared: s.comparison !== null,
    on: { clean: s.clean, explore: s.explore },
    takeFocus: s.takeFocus,
  };
  return (
    <div class="explore">
      <Header {...s} home={home} />
      <CompareBar {...s} />
      {access && s.fdaGranted === false && (
        <div class="locked-banner">
          <span>{access.lockedBanner}</span>
          <button type="button" onClick={() => s.access.grant()}>
            Enable
          </button>
        </div>
      )}
      <main class={s.freeOpen || s.grewOpen ? "freeing" : undefined}>
        <h1 class="sr-only">
          {s.view ? `Contents of ${tildePath(s.view.path, home)}` : "Scan results"}
        </h1>
        {s.grewOpen && !s.freeOpen ? (
          <>
            <GrewView {...s} home={home} />
            <div class="right">
              <Panel {...panel} />
            </div>
          </>
        ) : s.freeOpen ? (
          <>
            <FreeView
              {...slice(s, FREE_STATE)}
              home={home}
              free={s.free}
              explore={s.explore}
              clean={s.clean}
              undo={s.undo}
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
                  threshold={s.comparison?.threshold ?? null}
                />
              )}
              <div class="legend-row">
                {s.comparison !== null ? (
                  <GrowthLegend threshold={s.comparison.threshold} />
                ) : (
                  <Legend view={s.view} />
                )}
                {s.scanFile === null && <CompareMenu {...s} />}
              </div>
            </section>
            <section class="right" aria-label="Items">
              <List {...slice(s, LIST_PROPS)} home={home} />
              <Panel {...panel} />
            </section>
          </>
        )}
      </main>
      <StatusLine {...slice(s, STATUS_STATE)} scan={s.scan} toast={s.toast} />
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
