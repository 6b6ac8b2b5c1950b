import { NOTHING_MORE } from "../src/panel";
import type { Explanation, Reclaimable, ReclaimableItem, SubNode } from "../src/types";

/** A SubNode with defaults; `size` defaults to the sum of the children given. */
export function node(
  path: string,
  size?: number,
  children: SubNode[] = [],
  more: Partial<SubNode> = {},
): SubNode {
  const name = path === "/" ? "/" : path.slice(path.lastIndexOf("/") + 1);
  return {
    name,
    path,
    size: size ?? children.reduce((sum, c) => sum + c.size, 0),
    shared: 0,
    is_dir: children.length > 0,
    tier: "unknown",
    rule_name: null,
    children,
    truncated_count: 0,
    truncated_size: 0,
    loose: false,
    unreadable: false,
    ...more,
  };
}

export function explanation(more: Partial<Explanation> = {}): Explanation {
  return {
    path: "/home/u/.npm",
    name: ".npm",
    size: 1_500_000,
    shared: 0,
    is_dir: true,
    tier: "safe",
    title: "npm package cache",
    what: "Downloaded packages.",
    ...NOTHING_MORE,
    cleanable: true,
    from_rule: true,
    ...more,
  };
}

/** An item of the `reclaimable` answer, named after the last part of its path. */
export function freeItem(
  path: string,
  size: number,
  tier: "safe" | "caution" = "safe",
  more: Partial<ReclaimableItem> = {},
): ReclaimableItem {
  return {
    path,
    name: path.slice(path.lastIndexOf("/") + 1),
    size,
    shared: 0,
    tier,
    rule: tier === "safe" ? "App cache" : "Node.js project dependencies",
    regenerates: tier === "safe" ? "Yes — rebuilt as the app runs" : "Yes — on npm install",
    cleaner_display: null,
    cleaner_runs: false,
    ...more,
  };
}

/** A `reclaimable` answer listing `items` in the order given, its totals counted from them. */
export function reclaimableOf(
  items: ReclaimableItem[],
  more: Partial<Reclaimable> = {},
): Reclaimable {
  const total = (tier: string) => {
    const of = items.filter((i) => i.tier === tier);
    return { size: of.reduce((sum, i) => sum + i.size, 0), count: of.length };
  };
  return {
    items,
    totals: { safe: total("safe"), caution: total("caution") },
    left_out: 0,
    ...more,
  };
}
