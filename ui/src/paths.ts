// Display forms of paths and the paths that navigation forms from them.
// Paths are absolute POSIX paths as the back end hands them out.
import type { ScanFileInfo } from "./types";

/** The path without trailing separators ("/" stays "/"). */
function trimTrailing(path: string): string {
  const t = path.replace(/\/+$/, "");
  return t === "" && path.startsWith("/") ? "/" : t;
}

/**
 * The part of `path` below `home`: "" when it is the home folder itself,
 * "/rest" when it lies below it, null otherwise (or when home is unknown).
 * Home is matched as a leading run of whole components, so "/home/ab" is not
 * below "/home/a" and a home path appearing further inside a path is left alone.
 */
export function belowHome(path: string, home: string): string | null {
  if (home === "") return null;
  const h = trimTrailing(home);
  const p = trimTrailing(path);
  if (p === h) return "";
  const prefix = h.endsWith("/") ? h : `${h}/`;
  return p.startsWith(prefix) ? `/${p.slice(prefix.length)}` : null;
}

/** The path with the home folder written as "~". */
export function tildePath(path: string, home: string): string {
  const rest = belowHome(path, home);
  return rest === null ? path : `~${rest}`;
}

/**
 * The home folder as paths are shortened with it: none while the map shown was read from a scan
 * file, whose folders are another computer's.
 */
export function shownHome(scanFile: ScanFileInfo | null, home: string): string {
  return scanFile !== null ? "" : home;
}

/** What the scanning screen says it is scanning. */
export function scanTarget(scanPath: string, home: string): string {
  const rest = belowHome(scanPath, home);
  if (rest === null) return scanPath;
  return rest === "" ? "your home folder" : `Home${rest}`;
}

export interface Crumb {
  label: string;
  /** The path that clicking the crumb shows. */
  path: string;
}

/**
 * Breadcrumbs of a view path, each rooted: "⌂ Home" then each folder below home for a path
 * inside home, otherwise "/" then one crumb per component ("/", "tmp", "tree").
 */
export function crumbs(viewPath: string, home: string): Crumb[] {
  const rest = belowHome(viewPath, home);
  if (rest !== null) {
    const names = rest.split("/").filter((s) => s !== "");
    const base = trimTrailing(home);
    const under = base === "/" ? "" : base;
    return [
      { label: "⌂ Home", path: home },
      ...names.map((name, i) => ({
        label: name,
        path: `${under}/${names.slice(0, i + 1).join("/")}`,
      })),
    ];
  }
  const names = viewPath.split("/").filter((s) => s !== "");
  return [
    { label: "/", path: "/" },
    ...names.map((name, i) => ({ label: name, path: `/${names.slice(0, i + 1).join("/")}` })),
  ];
}

/**
 * Where going up from the view leads, or null when it leads nowhere. Going up
 * never leaves the scanned folder: the parent must be at least as long as the
 * scan root (a trailing "/" typed after the root does not count).
 */
export function upTarget(viewPath: string, scanRoot: string): string | null {
  const root = trimTrailing(scanRoot);
  if (viewPath === scanRoot || trimTrailing(viewPath) === root) return null;
  const cut = viewPath.lastIndexOf("/");
  if (cut < 0) return null;
  const parent = viewPath.slice(0, cut);
  if (parent === "") return scanRoot;
  return parent.length < root.length ? null : parent;
}

/** Whether `path` is `root` or lies below it, compared as whole components. */
export function within(path: string, root: string): boolean {
  const p = trimTrailing(path);
  const r = trimTrailing(root);
  if (p === r) return true;
  return p.startsWith(r.endsWith("/") ? r : `${r}/`);
}

/**
 * `path`, then each folder above it up to and including `root`: where to look, nearest first,
 * for a folder that still exists. A path outside `root` is followed by `root` alone.
 */
export function nearestFirst(path: string, root: string): string[] {
  if (!within(path, root)) return [path, root];
  const out = [path];
  for (let p = path; ;) {
    const up = upTarget(p, root);
    if (up === null) break;
    out.push(up);
    p = up;
  }
  return out;
}

/** A crumb as the header shows it: those above the scanned folder and the current one are text. */
export interface TrailItem extends Crumb {
  /** Clicking shows the crumb's folder: it lies within the scanned folder and is not the view. */
  link: boolean;
  current: boolean;
}

/** What stands for the crumbs left out of a long trail. */
export interface TrailGap {
  gap: true;
  /** The names left out, for the gap's tooltip. */
  hidden: string[];
}

/** Longer trails keep the first crumb and the last few, with a gap between. */
export const TRAIL_MOST = 7;

/**
 * The breadcrumbs of a view, each marked as a link or not, shortened in the middle when there are
 * more than TRAIL_MOST: the first crumb, a gap, and the last TRAIL_MOST − 2, so the current folder
 * always shows.
 */
export function trail(
  viewPath: string,
  home: string,
  scanRoot: string,
): Array<TrailItem | TrailGap> {
  const all = crumbs(viewPath, home);
  const items: TrailItem[] = all.map((c, i) => {
    const current = i === all.length - 1;
    return { ...c, current, link: !current && scanRoot !== "" && within(c.path, scanRoot) };
  });
  if (items.length <= TRAIL_MOST) return items;
  const tail = TRAIL_MOST - 2;
  return [
    items[0],
    { gap: true, hidden: items.slice(1, -tail).map((c) => c.label) },
    ...items.slice(-tail),
  ];
}

/**
 * A typed path with "~" at its start (alone, or before "/") written out with the home folder, as
 * the back end reads it; anything else as it is, and all of it while home is unknown.
 */
export function expandHome(text: string, home: string): string {
  if (home === "" || !(text === "~" || text.startsWith("~/"))) return text;
  const base = trimTrailing(home);
  return text === "~" ? base : `${base === "/" ? "" : base}${text.slice(1)}`;
}

/** The last component of a path ("/" for the root). */
/**
 * The folder whose files a view's "N files" child (or its "N smaller items") stands for, from that
 * child's path: the folder's own path with a last part of NUL characters, which no name holds.
 */
export function looseFolder(path: string): string {
  const cut = path.indexOf("/\u0000");
  const folder = cut >= 0 ? path.slice(0, cut) : path;
  return folder === "" ? "/" : folder;
}

/** The path of the child the page draws for the summed smaller items of the folder at `folder`. */
export function restPath(folder: string): string {
  return `${folder.endsWith("/") ? folder : `${folder}/`}\u0000\u0000`;
}

export function baseName(path: string): string {
  const t = trimTrailing(path);
  return t === "/" ? "/" : t.slice(t.lastIndexOf("/") + 1);
}

/**
 * What completing a typed path looks up: the folder up to its last "/" and the start of the name
 * after it. null for text that names no folder to list (neither absolute nor "~/…").
 */
export function completionQuery(text: string): { folder: string; prefix: string } | null {
  if (!text.startsWith("/") && !text.startsWith("~/")) return null;
  const cut = text.lastIndexOf("/");
  return { folder: text.slice(0, cut + 1), prefix: text.slice(cut + 1) };
}

/** How many folder names the completion offers at most. */
export const COMPLETIONS_MOST = 12;

/**
 * The folder names to offer for a typed start: those that begin with it, regardless of case, the
 * ones that match its case first; hidden folders only once the start is a ".". Sorted as given.
 */
export function matchFolders(
  names: readonly string[],
  prefix: string,
  most = COMPLETIONS_MOST,
): string[] {
  const lower = prefix.toLowerCase();
  const hidden = prefix.startsWith(".");
  const fits = names.filter(
    (n) => (hidden || !n.startsWith(".")) && n.toLowerCase().startsWith(lower),
  );
  const exact = fits.filter((n) => n.startsWith(prefix));
  const loose = fits.filter((n) => !n.startsWith(prefix));
  return [...exact, ...loose].slice(0, most);
}
