// Display forms of paths and the paths that navigation forms from them.
// Paths are absolute POSIX paths as the back end hands them out.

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
 * Breadcrumbs of a view path: "⌂ Home" then each folder below home for a path
 * inside home, otherwise one crumb per component. "/" has none.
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
  return names.map((name, i) => ({ label: name, path: `/${names.slice(0, i + 1).join("/")}` }));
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
