// "What can I free?": in place of the disk map, everything across the scan that a rule names safe
// or caution, safe first, each with what comes back; "Clean all safe" with its confirmation, its
// progress and its summary; and the Trash with "Empty Trash". Selecting an item explains it in
// the usual panel, which offers its clean. The list takes the list's keys (keys.ts).
import { formatSize } from "../format";
import {
  batchFailures,
  batchHeadline,
  batchMark,
  batchProgress,
  batchSizes,
  byTier,
  cleanAllLabel,
  cleanAllQuestion,
  emptyTrashSentence,
  freedText,
  freeItemDescription,
  folderOf,
  leftOutNote,
  totalsLine,
  trashOf,
  whatComesBack,
  type Batch,
} from "../freeing";
import { navKey } from "../keys";
import type { Page } from "../page";
import { tildePath } from "../paths";
import type { Reclaimable, ReclaimableItem, TrashInfo } from "../types";
import { ConfirmStrip } from "./Confirm";
import { TakeFocus } from "./Focus";
import { TierMark } from "./Mark";

/** The list's focus stop: the option with the keyboard's attention. */
const FREE_FOCUS = '.free [role="listbox"] [tabindex="0"]';

function FreeRow({
  page,
  item,
  active,
  focusable,
}: {
  page: Page;
  item: ReclaimableItem;
  active: boolean;
  focusable: boolean;
}) {
  const where = tildePath(folderOf(item.path), page.explore.homeShown());
  const mark = batchMark(page.state.batch, item.path);
  return (
    <div
      class={["row", "free-row", active && "active"].filter(Boolean).join(" ")}
      role="option"
      aria-selected={active}
      aria-label={freeItemDescription(item, where, mark)}
      tabIndex={focusable ? 0 : -1}
      data-path={item.path}
      onClick={() => page.explore.selectFree(item.path)}
    >
      <TierMark tier={item.tier} cls="dot" />
      {/* Spaces between the parts, so that what shows reads as words within the option's name. */}
      <span class="free-main">
        <span class="free-line">
          <span class="row-name" title={tildePath(item.path, page.explore.homeShown())}>
            {item.name}
          </span>{" "}
          <span class="free-where">{where}</span>
        </span>{" "}
        <span class={item.tier === "caution" ? "free-back warn" : "free-back"}>
          {whatComesBack(item)}
        </span>
      </span>{" "}
      {mark !== null && (
        <span class={mark === "Failed" ? "free-mark failed" : "free-mark"}>{mark}</span>
      )}{" "}
      <span class="row-size">{formatSize(item.size)}</span>
    </div>
  );
}

/** One tier's items under a heading that shows and a name a screen reader hears. */
function Group({
  page,
  tier,
  list,
  heading,
  focusAt,
  offset,
}: {
  page: Page;
  tier: "safe" | "caution";
  list: readonly ReclaimableItem[];
  heading: string;
  focusAt: number;
  offset: number;
}) {
  const size = list.reduce((sum, i) => sum + i.size, 0);
  const selected = page.state.selection?.path;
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
          page={page}
          item={item}
          active={item.path === selected}
          focusable={offset + i === focusAt}
        />
      ))}
    </div>
  );
}

function FreeList({ page, answer }: { page: Page; answer: Reclaimable }) {
  const { safe, caution } = byTier(answer);
  const all = [...safe, ...caution];
  const { freeCursor, selection } = page.state;
  let index = all.findIndex((i) => i.path === freeCursor);
  if (index < 0) index = all.findIndex((i) => i.path === selection?.path);
  const focusAt = Math.max(index, 0);

  const onKey = (e: KeyboardEvent) => {
    const box = e.currentTarget as HTMLElement;
    const action = navKey(e.key, index, all.length, e);
    // Going up and scanning again are the map's; here they do nothing.
    if (!action || action.kind === "up" || action.kind === "refresh") return;
    e.preventDefault();
    const item = all[action.index];
    if (action.kind === "move")
      box.querySelectorAll<HTMLElement>('[role="option"]')[action.index]?.focus();
    if (action.kind === "clean") page.cleaning.askOf(item.path, "free");
    else page.explore.selectFree(item.path);
  };

  if (all.length === 0) return null;
  return (
    <div class="options" role="listbox" aria-label="What can be freed" onKeyDown={onKey}>
      {safe.length > 0 && (
        <Group
          page={page}
          tier="safe"
          list={safe}
          heading="Safe to clean"
          focusAt={focusAt}
          offset={0}
        />
      )}
      {caution.length > 0 && (
        <Group
          page={page}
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
function CleanAll({ page, safe }: { page: Page; safe: readonly ReclaimableItem[] }) {
  const batch = page.state.batch;
  if (batch === null) {
    if (safe.length === 0) return null;
    return (
      <button
        type="button"
        class="primary free-all"
        aria-disabled={page.state.cleaning}
        onClick={() => page.free.askCleanAllSafe()}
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
        <ul class="free-confirm-items">
          {batch.items.map((item) => (
            <li key={item.path}>
              <span class="free-confirm-name">
                {tildePath(item.path, page.explore.homeShown())}
              </span>{" "}
              <span class="row-size">{formatSize(item.size)}</span>
            </li>
          ))}
        </ul>
        <div class="free-confirm-actions">
          <button
            type="button"
            class="primary"
            aria-describedby="clean-all-question"
            onClick={() => void page.free.cleanAllSafe()}
          >
            Clean all
          </button>
          <button type="button" onClick={() => page.free.cancelCleanAllSafe()}>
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
          <button type="button" class="batch-stop" onClick={() => page.free.stopCleanAllSafe()}>
            Stop
          </button>
        ) : (
          // The current item's own cleaner can be ended too; a move to the Trash runs to its end.
          <button type="button" class="batch-stop" onClick={() => page.cleaning.stop()}>
            Stop {current?.name ?? "it"} now
          </button>
        )}
      </div>
    );
  }
  return (
    <div class="batch-actions">
      <button type="button" class="batch-done" onClick={() => page.free.dismissBatch()}>
        Done
      </button>
    </div>
  );
}

/** What the batch says while it runs and once it ends; read out as it changes. */
function BatchText({ batch }: { batch: Batch | null }) {
  if (batch === null || batch.phase === "confirming") return null;
  if (batch.phase === "running") return <p class="batch-line">{batchProgress(batch)}</p>;
  const { freed, trashed } = batchSizes(batch);
  const failures = batchFailures(batch);
  return (
    <>
      <p class="batch-headline">{batchHeadline(batch)}</p>
      <p class="batch-line">
        {freedText(freed, trashed)}
        {trashed > 0 && ". What went to the Trash takes its space until the Trash is emptied."}
      </p>
      {failures.length > 0 && (
        <ul class="batch-failures">
          {failures.map((f) => (
            <li key={f.path}>
              <span class="batch-failed-name">{f.name}</span>: {f.error}
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

/** The home's Trash: what it holds, and its own "Empty Trash" with a confirmation. */
function Trash({ page, trash }: { page: Page; trash: TrashInfo }) {
  const { trashConfirming, cleaning } = page.state;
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
          onClick={() => page.free.askEmptyTrash()}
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
          onConfirm={() => void page.free.confirmEmptyTrash()}
          onCancel={() => page.free.cancelEmptyTrash()}
          onStop={() => page.cleaning.stop()}
        />
      )}
    </div>
  );
}

function Body({ page }: { page: Page }) {
  const { reclaimable: answer, reclaimableError: error } = page.state;
  if (answer === null && error !== null) {
    return (
      <div class="free-note">
        <p role="alert">Could not find what can be freed: {error}</p>
        <button type="button" onClick={() => void page.free.fetch()}>
          Try again
        </button>
      </div>
    );
  }
  if (answer === null) {
    return (
      <p class="free-note free-loading">
        <span class="spinner small" aria-hidden="true" />
        Finding what can be freed…
      </p>
    );
  }
  const trash = trashOf(answer);
  const note = leftOutNote(answer);
  if (answer.items.length === 0 && trash === null) {
    return (
      <p class="free-note">
        Nothing to free here: no cache, build output or download that a rule knows is taking space.
      </p>
    );
  }
  return (
    <>
      <div class="free-list">
        <FreeList page={page} answer={answer} />
        {note !== null && <p class="free-note free-left-out">{note}</p>}
        {trash !== null && <Trash page={page} trash={trash} />}
      </div>
    </>
  );
}

export function FreeView({ page }: { page: Page }) {
  const { reclaimable, reclaimableError, batch, cleaning } = page.state;
  const loaded = reclaimable !== null || reclaimableError !== null;
  const underway = batch !== null && batch.phase !== "confirming";
  const safe = page.free.safeItems();
  return (
    <section class="left free" aria-labelledby="free-title">
      {/* The view's own focus waits for its list: while it loads, nothing can take it. */}
      {loaded && (
        <TakeFocus
          page={page}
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
      <TakeFocus page={page} target="free-confirm" selector=".free-confirm button.primary" />
      <TakeFocus page={page} target="free-all" selector={[".free-all", ".free-close"]} />
      <TakeFocus page={page} target="free-trash" selector={[".free-trash-button", ".free-close"]} />
      <TakeFocus page={page} target="free-stop" selector=".batch-stop" />
      <TakeFocus page={page} target="free-done" selector={[".batch-done", ".free-close"]} />
      <div class="free-head">
        <h2 id="free-title">What can I free?</h2>
        {/* Not while a clean runs: its Stop ends it. */}
        <button
          type="button"
          class="free-close"
          aria-disabled={cleaning}
          title={cleaning ? "Stop the clean first" : "Back to the disk map (Escape)"}
          onClick={() => page.free.close()}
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
        {underway && <CleanAll page={page} safe={safe} />}
      </div>
      {reclaimable !== null && (reclaimable.items.length > 0 || trashOf(reclaimable) !== null) && (
        <p class="free-totals">{totalsLine(reclaimable)}</p>
      )}
      {!underway && (
        <div class="free-actions">
          <CleanAll page={page} safe={safe} />
        </div>
      )}
      <Body page={page} />
    </section>
  );
}
