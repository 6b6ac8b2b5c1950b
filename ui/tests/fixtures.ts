import type { Explanation, SubNode } from "../src/types";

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
    is_dir: children.length > 0,
    tier: "unknown",
    rule_name: null,
    children,
    truncated_count: 0,
    truncated_size: 0,
    ...more,
  };
}

export function explanation(more: Partial<Explanation> = {}): Explanation {
  return {
    path: "/home/u/.npm",
    name: ".npm",
    size: 1_500_000,
    is_dir: true,
    tier: "safe",
    title: "npm package cache",
    what: "Downloaded packages.",
    regenerates: null,
    cleaner_display: null,
    owner: null,
    owner_installed: null,
    modified_days: null,
    protected: false,
    cleanable: true,
    from_rule: true,
    cleaner_runs: false,
    cautious_inside: [],
    ...more,
  };
}
