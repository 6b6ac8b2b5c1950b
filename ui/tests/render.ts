// Reads what a screen shows without a DOM: expands a Preact element into plain nodes by calling
// its function components (hook-using ones are passed as `stubs` and left out), then reads their
// text as the DOM's textContent would.
import { Fragment, type ComponentChildren, type VNode } from "preact";

export interface El {
  tag: string;
  props: Record<string, unknown>;
  children: Node[];
}
export type Node = El | string;

type Component = (props: object) => ComponentChildren;

export function expand(
  children: ComponentChildren,
  stubs: ReadonlySet<unknown> = new Set(),
): Node[] {
  if (children == null || typeof children === "boolean") return [];
  if (Array.isArray(children)) return children.flatMap((c: ComponentChildren) => expand(c, stubs));
  if (typeof children !== "object") return [String(children)];
  const v = children as VNode<{ children?: ComponentChildren }>;
  const { children: inner, ...props } = v.props;
  if (v.type === Fragment) return expand(inner, stubs);
  if (typeof v.type === "function") {
    return stubs.has(v.type) ? [] : expand((v.type as Component)(v.props), stubs);
  }
  return [{ tag: v.type, props, children: expand(inner, stubs) }];
}

export function textOf(nodes: Node[]): string {
  return nodes.map((n) => (typeof n === "string" ? n : textOf(n.children))).join("");
}

/** Every element, in document order. */
export function elements(nodes: Node[]): El[] {
  return nodes.flatMap((n) => (typeof n === "string" ? [] : [n, ...elements(n.children)]));
}

/** The texts of the elements with any of `classes`, in document order. */
export function textsByClass(nodes: Node[], ...classes: string[]): string[] {
  return elements(nodes)
    .filter((e) =>
      String(e.props.class ?? "")
        .split(" ")
        .some((c) => classes.includes(c)),
    )
    .map((e) => textOf(e.children));
}

/** Everything a reader can meet: the text and every string attribute (titles, labels, values). */
export function allWords(nodes: Node[]): string {
  const attributes = elements(nodes).flatMap((e) =>
    Object.values(e.props).filter((v): v is string => typeof v === "string"),
  );
  return [textOf(nodes), ...attributes].join("\n");
}

/** The elements with `cls` among their classes, in document order. */
export function byClass(nodes: Node[], cls: string): El[] {
  return elements(nodes).filter((e) =>
    String(e.props.class ?? "")
      .split(" ")
      .includes(cls),
  );
}
