// "What can I free?": in place of the disk map, everything across the scan that a rule names safe
// or caution, safe first, each with what comes back; "Clean all safe" with its confirmation, its
// progress and its summary; and the Trash with "Empty Trash". Selecting an item explains it in
// the usual panel, which offers its clean. The list takes the list's keys (keys.ts).
import { formatSize } from "../format";
import {
  batchFailures,
  batchHeadline,
  batchInVain,
  batchMark,
  batchProgress,
  batchSizes,
  byTier,
  cleanAllLabel,
  cleanAllQuestion,
  emptyTrashSentence,
  freedText,
  freeItemDescription,
  freesLine,
  folderOf,
  leftOutNote,
  systemLeftOutNote,
  totalsLine,
  safeItemsOf,
  trashOf,
  whatComesBack,
  type Batch,
} from "../freeing";
import { navKey } from "../keys";
import { freeable } from "../panel";
import type { FocusTaker, FocusTarget, PageState } from "../page";
import { tildePath } from "../paths";
import type { BatchItem, Reclaimable, ReclaimableItem, TrashInfo } from "../types";
import { undoAllHeadline, undoAllNote, undoAllProgress } from "../undoing";
import { ConfirmStrip } from "./Confirm";
import { TakeFocus } from "./Focus";
import { TierMark } from "./Mark";

/** What the view draws. */
export const FREE_STATE = [
  "reclaimable",
  "reclaimableError",
  "batch",
  "cleaning",
  "selection",
  "freeCursor",
  "trashConfirming",
] as const;

/** The view's own calls (the page's `free`). */
export interface FreeCalls {
  free: {
    fetch(): Promise<void>;
    toggle(): void;
    close(): void;
    askCleanAllSafe(): void;
    cleanAllSafe(): Promise<void>;
    cancelCleanAllSafe(): void;
    stopCleanAllSafe(): void;
    dismissBatch(): void;
    askEmptyTrash(): void;
    cancelEmptyTrash(): void;
    confirmEmptyTrash(): Promise<void>;
  };
  /** "Undo all" in the batch's summary (the page's `undo`). */
  undo: { all(): Promise<void> };
}

export type FreeProps = Pick<PageState, (typeof FREE_STATE)[number]> &
  FreeCalls & {
    /** The home folder as paths are shortened with it. */
    home: string;
    explore: { selectFree(path: string): void };
    clean: { askOf(path: string, from: FocusTarget): void; stop(): void };
    takeFocus: FocusTaker;
  };

/** The list's focus stop: the option with the keyboard's attention. */
const FREE_FOCUS = '.free [role="listbox"] [tabindex="0"]';

function FreeRow({
  v,
  item,
  active,
  focusable,
}: {
  v: FreeProps;
  item: ReclaimableItem;
  active: boolean;
  focusable: boolean;
}) {
  const where = tildePath(folderOf(item.path), v.home);
  const mark = batchMark(v.batch, item.path);
  return (
    <div
      class={["row", "free-row", active && "active"].filter(Boolean).join(" ")}
      role="option"
      aria-selected={active}
      aria-label={freeItemDescription(item, where, mark)}
      tabIndex={focusable ? 0 : -1}
      data-path={item.path}
      onClick={() => v.explore.selectFree(item.path)}
    >
      <TierMark tier={item.tier} cls="dot" />
      {/* Spaces between the parts, so that what shows reads as words within the option's name. */}
      <span class="free-main">
        <span class="free-line">
          <span class="row-name" title={tildePath(item.path, v.home)}>
            {item.name}
          </span>{" "}
          <span class="free-where">{where}</span>
        </span>{" "}
        <span class={item.tier === "caution" ? "free-back warn" : "free-back"}>
          {whatComesBack(item)}
        </span>
      </span>{" "}
      {mark !== null && (
        <span
          class={
            mark === "Failed"
              ? "free-mark failed"
              : mark === "Freed nothing"
                ? "free-mark idle"
                : "free-mark"
          }
        >
          {mark}
        </span>
      )}{" "}
      {/* What its clean gives back: what hard links from elsewhere keep is not counted. */}
      <span class="row-size">{formatSize(freeable(item))}</span>
    </div>
  );
}

/** One tier's items under a heading that shows and a name a screen reader hears. */
function Group({
  v,
  tier,
  list,
  heading,
  focusAt,
  offset,
}: {
  v: FreeProps;
  tier: "safe" | "caution";
  list: readonly ReclaimableItem[];
  heading: string;
  focusAt: number;
  offset: number;
}) {
  const size = list.reduce((sum, i) => sum + freeable(i), 0);
  const selected = v.selection?.path;
  return (
    <div role="group" aria-label={`${heading}, ${formatSize(size)}`} class="free-group">
      <div class="free-group-head" aria-hidden="true">
        <TierMark tier={tier} />
        <span>{heading}</span>
        <span class="free-group-size">{formatSize(size)}</span>
      </div>
      {list.map((item, i) => (
        <FreeRow
          key={item.path}
          v={v}
          item={item}
          active={item.path === selected}
          focusable={offset + i === focusAt}
        />
      ))}
    </div>
  );
}

/**
 * A list of items shown beside the panel in the disk map's place (this view's, "What grew?"'s):
 * the item with the keyboard's attention (the last one it reached, else the one explained, else
 * the first) and the list's keys, which explain what they reach and ask to clean it (Delete).
 */
export function sideList(
  paths: readonly string[],
  v: Pick<FreeProps, "freeCursor" | "selection" | "explore"> & {
    clean: Pick<FreeProps["clean"], "askOf">;
  },
  from: FocusTarget,
): { index: number; focusAt: number; onKey: (e: KeyboardEvent) => void } {
  let index = paths.indexOf(v.freeCursor ?? "");
  if (index < 0) index = paths.indexOf(v.selection?.path ?? "");
  const onKey = (e: KeyboardEvent) => {
    const box = e.currentTarget as HTMLElement;
    const action = navKey(e.key, index, paths.length, e);
    // Going up and scanning again are the map's; here they do nothing.
    if (!action || action.kind === "up" || action.kind === "refresh") return;
    e.preventDefault();
    const path = paths[action.index];
    if (action.kind === "move")
      box.querySelectorAll<HTMLElement>('[role="option"]')[action.index]?.focus();
    if (action.kind === "clean") v.clean.askOf(path, from);
    else v.explore.selectFree(path);
  };
  return { index, focusAt: Math.max(index, 0), onKey };
}

function FreeList({ v, answer }: { v: FreeProps; answer: Reclaimable }) {
  const { safe, caution } = byTier(answer);
  const all = [...safe, ...caution];
  const { focusAt, onKey } = sideList(
    all.map((i) => i.path),
    v,
    "free",
  );

  if (all.length === 0) return null;
  return (
    <div class="options" role="listbox" aria-label="What can be freed" onKeyDown={onKey}>
      {safe.length > 0 && (
        <Group v={v} tier="safe" list={safe} heading="Safe to clean" focusAt={focusAt} offset={0} />
      )}
      {caution.length > 0 && (
        <Group
          v={v}
          tier="caution"
          list={caution}
          heading="Caution — check what comes back"
          focusAt={focusAt}
          offset={safe.length}
        />
      )}
    </div>
  );
}

/** "Clean all safe", its confirmation listing every item it takes, its Stop and its summary. */
function CleanAll({ v, safe }: { v: FreeProps; safe: readonly BatchItem[] }) {
  const batch = v.batch;
  if (batch === null) {
    if (safe.length === 0) return null;
    return (
      <button
        type="button"
        class="primary free-all"
        aria-disabled={v.cleaning}
        onClick={() => v.free.askCleanAllSafe()}
      >
        {cleanAllLabel(safe)}
      </button>
    );
  }
  if (batch.phase === "confirming") {
    return (
      <div
        class="confirm free-confirm batch-confirm"
        role="group"
        aria-label="Confirm cleaning all safe items"
      >
        <span id="clean-all-question">{cleanAllQuestion(batch.items)}</span>
        {/* A stop of its own, so a long list scrolls by keyboard too. */}
        <ul class="free-confirm-items" tabIndex={0} aria-label="Items to clean">
          {batch.items.map((item) => (
            <li key={item.path}>
              <span class="free-confirm-name">{tildePath(item.path, v.home)}</span>{" "}
              <span class="row-size">{formatSize(freeable(item))}</span>
            </li>
          ))}
        </ul>
        <div class="free-confirm-actions">
          <button
            type="button"
            class="primary"
            aria-describedby="clean-all-question"
            onClick={() => void v.free.cleanAllSafe()}
          >
            Clean all
          </button>
          <button type="button" onClick={() => v.free.cancelCleanAllSafe()}>
            Cancel
          </button>
        </div>
      </div>
    );
  }
  if (batch.phase === "running") {
    const current = batch.items[batch.current];
    return (
      <div class="batch-actions">
        {!batch.stopping ? (
          <button type="button" class="batch-stop" onClick={() => v.free.stopCleanAllSafe()}>
            Stop
          </button>
        ) : (
          // The current item's own cleaner can be ended too; a move to the Trash runs to its end.
          <button type="button" class="batch-stop" onClick={() => v.clean.stop()}>
            Stop {current?.name ?? "it"} now
          </button>
        )}
      </div>
    );
  }
  const running = batch.undo?.phase === "running";
  return (
    <div class="batch-actions">
      {batch.undo === undefined && undoAllNote(batch) !== null && (
        <button type="button" class="batch-undo" onClick={() => void v.undo.all()}>
          Undo all
        </button>
      )}
      <button
        type="button"
        class="batch-done"
        aria-disabled={running}
        onClick={() => !running && v.free.dismissBatch()}
      >
        Done
      </button>
    </div>
  );
}

/** What "Undo all" says: what it will put back, then how far it got, then what came back. */
function UndoText({ batch }: { batch: Batch }) {
  const undo = batch.undo;
  if (undo === undefined) {
    const note = undoAllNote(batch);
    return note === null ? null : <p class="undo-line undo-note">{note}</p>;
  }
  if (undo.phase === "running") return <p class="undo-line">{undoAllProgress(undo)}</p>;
  const failed = undo.results.filter((r) => r.error !== null);
  return (
    <>
      <p class="undo-headline">{undoAllHeadline(undo)}</p>
      <Failures cls="batch-failures undo-failures" list={failed} />
    </>
  );
}

/** The items a batch could not clean or put back, each with why; nothing when there are none. */
function Failures({
  cls,
  list,
}: {
  cls: string;
  list: ReadonlyArray<{ name: string; path: string; error: string | null }>;
}) {
  if (list.length === 0) return null;
  return (
    <ul class={cls}>
      {list.map((f) => (
        <li key={f.path}>
          <span class="batch-failed-name">{f.name}</span>: {f.error}
        </li>
      ))}
    </ul>
  );
}

/** What the batch says while it runs and once it ends; read out as it changes. */
function BatchText({ batch }: { batch: Batch | null }) {
  if (batch === null || batch.phase === "confirming") return null;
  if (batch.phase === "running") return <p class="batch-line">{batchProgress(batch)}</p>;
  const { freed, trashed } = batchSizes(batch);
  const failures = batchFailures(batch);
  const inVain = batchInVain(batch);
  return (
    <>
      <p class="batch-headline">{batchHeadline(batch)}</p>
      <p class="batch-line">
        {freedText(freed, trashed)}
        {trashed > 0 && ". What went to the Trash takes its space until the Trash is emptied."}
      </p>
      {inVain.length > 0 && (
        <ul class="batch-in-vain">
          {inVain.map((f) => (
            <li key={f.path}>
              <span class="batch-failed-name">{f.name}</span>: {f.detail}. Select it to move it to
              the Trash instead.
            </li>
          ))}
        </ul>
      )}
      <Failures cls="batch-failures" list={failures} />
      <UndoText batch={batch} />
    </>
  );
}

/** The home's Trash: what it holds, and its own "Empty Trash" with a confirmation. */
function Trash({ v, trash }: { v: FreeProps; trash: TrashInfo }) {
  const { trashConfirming, cleaning } = v;
  return (
    <div class="free-trash" role="group" aria-labelledby="free-trash-head">
      <div class="free-group-head" id="free-trash-head">
        <TierMark tier="caution" />
        <span>Trash</span>
        <span class="free-group-size">{formatSize(trash.size)}</span>
      </div>
      <p class="free-back warn">
        What was moved to the Trash still takes its space. Emptying it deletes it for good.
      </p>
      {!trashConfirming ? (
        <button
          type="button"
          class="free-trash-button"
          aria-disabled={cleaning}
          onClick={() => v.free.askEmptyTrash()}
        >
          Empty Trash…
        </button>
      ) : (
        <ConfirmStrip
          cls="free-confirm"
          label="Confirm emptying the Trash"
          sentenceId="empty-trash-sentence"
          sentence={emptyTrashSentence(trash)}
          busy={cleaning}
          busyText="Emptying…"
          onConfirm={() => void v.free.confirmEmptyTrash()}
          onCancel={() => v.free.cancelEmptyTrash()}
          onStop={() => v.clean.stop()}
        />
      )}
    </div>
  );
}

/**
 * What a view beside the panel shows until its list is there: that it is being found, or why it
 * could not be ("Could not find what can be freed: …") with "Try again".
 */
export function Finding({
  what,
  error,
  retry,
}: {
  what: string;
  error: string | null;
  retry: () => void;
}) {
  if (error !== null) {
    return (
      <div class="free-note">
        <p role="alert">
          Could not find {what}: {error}
        </p>
        <button type="button" onClick={retry}>
          Try again
        </button>
      </div>
    );
  }
  return (
    <p class="free-note free-loading">
      <span class="spinner small" aria-hidden="true" />
      Finding {what}…
    </p>
  );
}

function Body({ v }: { v: FreeProps }) {
  const { reclaimable: answer, reclaimableError: error } = v;
  if (answer === null) {
    const retry = () => void v.free.fetch();
    return <Finding what="what can be freed" error={error} retry={retry} />;
  }
  const trash = trashOf(answer);
  const note = leftOutNote(answer);
  const system = systemLeftOutNote(answer);
  const systemNote = system !== null && <p class="free-note free-left-out">{system}</p>;
  if (answer.items.length === 0 && trash === null) {
    return (
      <>
        <p class="free-note">
          Nothing to free here: no cache, build output or download that a rule knows is taking
          space.
        </p>
        {systemNote}
      </>
    );
  }
  return (
    <>
      <div class="free-list">
        <FreeList v={v} answer={answer} />
        {note !== null && <p class="free-note free-left-out">{note}</p>}
        {systemNote}
        {trash !== null && <Trash v={v} trash={trash} />}
      </div>
    </>
  );
}

export function FreeView(v: FreeProps) {
  const { reclaimable, reclaimableError, batch, cleaning } = v;
  const loaded = reclaimable !== null || reclaimableError !== null;
  const underway = batch !== null && batch.phase !== "confirming";
  const safe = safeItemsOf(v.reclaimable);
  return (
    <section class="left free" aria-labelledby="free-title">
      {/* The view's own focus waits for its list: while it loads, nothing can take it. */}
      {loaded && (
        <TakeFocus
          takeFocus={v.takeFocus}
          target="free"
          selector={[
            FREE_FOCUS,
            ".free-all",
            ".free-trash-button",
            ".free-note button",
            ".free-close",
          ]}
        />
      )}
      <TakeFocus
        takeFocus={v.takeFocus}
        target="free-confirm"
        selector=".free-confirm button.primary"
      />
      <TakeFocus
        takeFocus={v.takeFocus}
        target="free-all"
        selector={[".free-all", ".free-close"]}
      />
      <TakeFocus
        takeFocus={v.takeFocus}
        target="free-trash"
        selector={[".free-trash-button", ".free-close"]}
      />
      <TakeFocus takeFocus={v.takeFocus} target="free-stop" selector=".batch-stop" />
      <TakeFocus
        takeFocus={v.takeFocus}
        target="free-done"
        selector={[".batch-done", ".free-close"]}
      />
      <div class="free-head">
        <h2 id="free-title">What can I free?</h2>
        {/* Not while a clean runs: its Stop ends it. */}
        <button
          type="button"
          class="free-close"
          aria-disabled={cleaning}
          title={cleaning ? "Stop the clean first" : "Back to the disk map (Escape)"}
          onClick={() => v.free.close()}
        >
          Back to map
        </button>
      </div>
      {/* The batch's text and its Stop or Done, together while it runs and once it ends. */}
      <div class={underway ? "batch-box underway" : "batch-box"}>
        {/* Always there, so that what it says is read out as the batch goes. */}
        <div class="batch-text" role="status">
          <BatchText batch={batch} />
        </div>
        {underway && <CleanAll v={v} safe={safe} />}
      </div>
      {reclaimable !== null && (reclaimable.items.length > 0 || trashOf(reclaimable) !== null) && (
        <p class="free-totals">{totalsLine(reclaimable)}</p>
      )}
      {reclaimable !== null && freesLine(reclaimable) !== null && (
        <p class="free-when">{freesLine(reclaimable)}</p>
      )}
      {!underway && (
        <div class="free-actions">
          <CleanAll v={v} safe={safe} />
        </div>
      )}
      <Body v={v} />
    </section>
  );
}
