// "What grew?": in place of the disk map while it is compared, the places that grew most since
// the scan compared, outermost first, each with what it was and is. Laid out as "What can I
// free?" is (its rows, its keys); selecting an item explains it in the usual panel, which offers
// its clean.
import { grewBy, scanDate } from "../compare";
import { formatSize, tierLabel } from "../format";
import { folderOf } from "../freeing";
import type { FocusTaker, FocusTarget, PageState } from "../page";
import { tildePath } from "../paths";
import type { GrowthItem } from "../types";
import { TakeFocus } from "./Focus";
import { Finding, sideList } from "./Free";
import { TierMark } from "./Mark";

/** What the view draws. */
export const GREW_STATE = [
  "growth",
  "growthError",
  "comparison",
  "selection",
  "freeCursor",
  "cleaning",
] as const;

export type GrewProps = Pick<PageState, (typeof GREW_STATE)[number]> & {
  home: string;
  history: { fetchGrowth(): Promise<void>; closeGrew(): void };
  explore: { selectFree(path: string): void };
  clean: { askOf(path: string, from: FocusTarget): void };
  takeFocus: FocusTaker;
};

/** What the row says under the name: "was 1.2 GB, now 3.5 GB", or that the scan did not hold it. */
export function grewLine(item: GrowthItem, threshold: number): string {
  if (item.was !== null) return `was ${formatSize(item.was)}, now ${formatSize(item.size)}`;
  return `not in that scan (new, or under ${formatSize(threshold)} then), now ${formatSize(item.size)}`;
}

/** What a screen reader hears after the row's own texts: its tier, and whether it is a folder. */
export function grewTail(item: GrowthItem): string {
  return `, ${tierLabel(item.tier)}${item.is_dir ? ", folder" : ""}`;
}

const GREW_FOCUS = '.grew [role="listbox"] [tabindex="0"]';

function GrewList({
  v,
  items,
  threshold,
}: {
  v: GrewProps;
  items: GrowthItem[];
  threshold: number;
}) {
  const { focusAt, onKey } = sideList(
    items.map((i) => i.path),
    v,
    "grew",
  );
  return (
    <div class="options" role="listbox" aria-label="What grew" onKeyDown={onKey}>
      {items.map((item, i) => {
        const where = tildePath(folderOf(item.path), v.home);
        const active = item.path === v.selection?.path;
        return (
          <div
            key={item.path}
            class={active ? "row free-row grew-row active" : "row free-row grew-row"}
            role="option"
            aria-selected={active}
            tabIndex={i === focusAt ? 0 : -1}
            data-path={item.path}
            onClick={() => v.explore.selectFree(item.path)}
          >
            <TierMark tier={item.tier} cls="dot" />
            <span class="free-main">
              <span class="free-line">
                <span class="row-name" title={tildePath(item.path, v.home)}>
                  {item.name}
                  {item.rule_name && " "}
                  {item.rule_name && <span class="row-rule">{item.rule_name}</span>}
                </span>{" "}
                <span class="free-where">{where}</span>
              </span>{" "}
              <span class="free-back">{grewLine(item, threshold)}</span>
            </span>{" "}
            <span class={item.by < 0 ? "row-size row-growth down" : "row-size row-growth up"}>
              {grewBy(item)}
            </span>
            {/* Read after what shows, which names the option as it is seen. */}
            <span class="sr-only">{grewTail(item)}</span>
          </div>
        );
      })}
    </div>
  );
}

function Body({ v }: { v: GrewProps }) {
  const { growth, growthError } = v;
  if (growth === null) {
    const retry = () => void v.history.fetchGrowth();
    return <Finding what="what grew" error={growthError} retry={retry} />;
  }
  if (growth.items.length === 0) {
    return <p class="free-note">Nothing here grew since then.</p>;
  }
  return (
    <div class="free-list">
      <GrewList v={v} items={growth.items} threshold={growth.since.threshold} />
    </div>
  );
}

export function GrewView(v: GrewProps) {
  const loaded = v.growth !== null || v.growthError !== null;
  const since = v.growth?.since ?? v.comparison;
  return (
    <section class="left free grew" aria-labelledby="grew-title">
      {loaded && (
        <TakeFocus
          takeFocus={v.takeFocus}
          target="grew"
          selector={[GREW_FOCUS, ".grew .free-note button", ".grew .free-close"]}
        />
      )}
      <div class="free-head">
        <h2 id="grew-title">What grew?</h2>
        <button
          type="button"
          class="free-close"
          aria-disabled={v.cleaning}
          title={v.cleaning ? "Stop the clean first" : "Back to the disk map (Escape)"}
          onClick={() => v.history.closeGrew()}
        >
          Back to map
        </button>
      </div>
      {since && (
        <p class="free-totals">
          Since the scan of {scanDate(since.time)}: the places that grew most, each named once.
        </p>
      )}
      <Body v={v} />
    </section>
  );
}
