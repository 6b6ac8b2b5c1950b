// Dev-only: serves ui/dist and answers the page's API like `kestrin serve`
// does, from a canned home folder, so the screens can be looked at without
// the native back end. Not part of the build and never shipped.
//
//   node dev/mock-server.mjs [port]      then open http://127.0.0.1:PORT/#token=OPTIONS
//
// OPTIONS is a comma-separated list read from the bearer token:
//   os=macos     platform answers "macos" (default "linux")
//   fda=0        fda_status answers false; like the real back end, only with os=macos
//   scan=MS      a scan takes MS milliseconds (default 2500)
//   errors=N     the scan reports N unreadable locations
//   clean=MS     an official cleaner runs MS milliseconds (default 1500; the Trash takes 200)
//   cleanfail=1  every clean ends with "clean-error" instead of freeing anything
//   trash=0      the home's Trash is empty (by default it holds 1.3 GB that "Empty Trash" frees)
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const DIST = fileURLToPath(new URL("../dist/", import.meta.url));
const HOME = "/home/ada";
const GB = 1e9;
const MB = 1e6;

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

// Canned rules: name → [tier, rule name, what, regenerates, owner, cleaner]
const RULES = {
  ".npm": [
    "safe",
    "npm package cache",
    "Packages npm downloaded once and keeps for the next install.",
    "Yes — npm downloads what it needs again.",
    "npm — still installed",
    "npm cache clean --force",
    true,
  ],
  Caches: [
    "safe",
    "App caches",
    "Scratch data that applications rebuild when they need it.",
    "Yes, as apps run.",
    null,
    null,
    false,
  ],
  DerivedData: [
    "caution",
    "Xcode DerivedData",
    "Build products and indexes of Xcode projects.",
    "Yes, on the next build (can take a while).",
    "Xcode — not installed (orphaned?)",
    null,
    false,
  ],
  ".rustup": [
    "caution",
    "Rust toolchains",
    "Installed Rust compilers and their standard libraries.",
    "Only when you reinstall a toolchain.",
    "rustup — still installed",
    null,
    false,
  ],
  node_modules: [
    "safe",
    "node_modules",
    "Dependencies installed for one JavaScript project.",
    "Yes — run your package manager's install.",
    null,
    null,
    false,
  ],
  Documents: ["your-files", "Documents", "Your documents.", null, null, null, false],
  Pictures: ["your-files", "Pictures", "Your photos and images.", null, null, null, false],
  Mail: [
    "your-files",
    "Mail data",
    "Mailboxes and attachments kept by Mail.",
    null,
    null,
    null,
    false,
  ],
  "Application Support": [
    "system",
    "Application Support",
    "Settings and data that applications keep.",
    null,
    null,
    null,
    false,
  ],
};

function dir(name, children, own = 0, age = 3) {
  return { name, is_dir: true, own, children, age };
}
function file(name, size, age = 40) {
  return { name, is_dir: false, own: size, children: [], age };
}

function makeTree() {
  const smallOnes = Array.from({ length: 58 }, (_, i) =>
    dir(`lib-${String(i + 1).padStart(2, "0")}`, [], (60 - i) * 2.1 * MB),
  );
  return dir("ada", [
    dir(
      "Library",
      [
        dir("Caches", [
          dir("com.spotify.client", [], 4.1 * GB),
          dir("Homebrew", [], 2.6 * GB),
          dir("pip", [], 1.2 * GB),
        ]),
        dir("Developer", [
          dir("Xcode", [dir("DerivedData", [], 9.8 * GB)]),
          dir("CoreSimulator", [], 6.3 * GB),
        ]),
        dir("Application Support", [dir("Slack", [], 1.9 * GB), dir("Code", [], 1.4 * GB)]),
        dir("Mail", [], 3.3 * GB),
        dir("Containers", [dir("com.docker.docker", [], 12.4 * GB)]),
      ],
      0.3 * GB,
    ),
    dir(
      "Projects",
      [
        dir("site", [dir("node_modules", [], 0.9 * GB), dir(".next", [], 0.4 * GB)], 0.05 * GB),
        dir("kestrel-notes", [dir("node_modules", [], 0.6 * GB)], 0.02 * GB),
        dir("vendor", smallOnes),
      ],
      0,
      1,
    ),
    dir("Documents", [dir("Taxes", [], 0.8 * GB), file("scan-archive.zip", 2.2 * GB)]),
    dir("Pictures", [dir("Photos Library.photoslibrary", [], 18.7 * GB)]),
    dir("Downloads", [file("debian-12.iso", 4.7 * GB), file("installer.dmg", 1.1 * GB)], 0, 0),
    dir(".npm", [dir("_cacache", [], 3.2 * GB)]),
    dir(".rustup", [dir("toolchains", [], 2.9 * GB)]),
    dir(".cache", [dir("go-build", [], 1.6 * GB), dir("thumbnails", [], 0.2 * GB)]),
    file("old-vm.qcow2", 7.4 * GB, 210),
  ]);
}

function sizeOf(n) {
  return Math.round(n.own + n.children.reduce((s, c) => s + sizeOf(c), 0));
}

function sorted(n) {
  return [...n.children].sort((a, b) => sizeOf(b) - sizeOf(a));
}

function components(path) {
  return path.split("/").filter((s) => s !== "" && s !== ".");
}

function find(tree, path) {
  const rel = components(path);
  const home = components(HOME);
  if (rel.length < home.length || home.some((c, i) => rel[i] !== c)) return null;
  let n = tree;
  for (const name of rel.slice(home.length)) {
    n = n.children.find((c) => c.name === name);
    if (!n) return null;
  }
  return n;
}

function classify(n) {
  const rule = RULES[n.name];
  if (rule) return [rule[0], rule[1]];
  if (/cache/i.test(n.name)) return ["safe", "cache (by name)"];
  return ["unknown", null];
}

function view(n, path, depth, top) {
  const [tier, rule] = classify(n);
  const kids = sorted(n);
  const shown = depth > 0 ? kids.slice(0, top) : [];
  const rest = kids.slice(shown.length);
  const join = (name) => (path.endsWith("/") ? path + name : `${path}/${name}`);
  return {
    name: n.name,
    path,
    size: sizeOf(n),
    shared: 0,
    is_dir: n.is_dir,
    tier,
    rule_name: rule,
    children: shown.map((c) => view(c, join(c.name), depth - 1, top)),
    truncated_count: rest.length,
    truncated_size: rest.reduce((s, c) => s + sizeOf(c), 0),
    loose: false,
    unreadable: false,
  };
}

const PROTECTED = new Set([
  HOME,
  `${HOME}/Documents`,
  `${HOME}/Pictures`,
  `${HOME}/Library`,
  `${HOME}/Downloads`,
]);

function explain(n, path) {
  const rule = RULES[n.name];
  const [tier] = classify(n);
  const prot = PROTECTED.has(path.replace(/\/+$/, "")) || n.name.endsWith(".photoslibrary");
  return {
    path,
    name: n.name,
    size: sizeOf(n),
    shared: 0,
    is_dir: n.is_dir,
    tier,
    title: rule ? rule[1] : n.name,
    what: rule
      ? rule[2]
      : n.is_dir
        ? "No rule covers this folder yet. Check the last-touched date and drill in — if it belongs to an app you no longer use, it's probably a leftover."
        : "A large file with no matching rule. Check what created it before deleting.",
    regenerates: rule ? rule[3] : null,
    cleaner_display: rule ? rule[5] : null,
    owner: rule ? rule[4] : null,
    owner_installed: rule && rule[4] ? !rule[4].includes("orphaned") : null,
    modified_days: n.age,
    protected: prot,
    cleanable: tier !== "your-files" && tier !== "system" && sizeOf(n) > 0 && !prot,
    from_rule: Boolean(rule),
    cleaner_runs: Boolean(rule && rule[5]),
    cleaner_missing: null,
    cautious_inside: [],
    kept_reason: null,
  };
}

/** Everything a rule names safe or caution that may be cleaned, outermost only, largest first. */
function reclaimable(tree) {
  const found = [];
  const walk = (n, path) => {
    for (const c of n.children) {
      const at = `${path}/${c.name}`;
      const e = explain(c, at);
      if (e.from_rule && e.cleanable && (e.tier === "safe" || e.tier === "caution")) {
        found.push({
          path: at,
          name: c.name,
          size: e.size,
          shared: 0,
          cleaner_runs: e.cleaner_runs,
          tier: e.tier,
          rule: e.title,
          regenerates: e.regenerates,
          cleaner_display: e.cleaner_display,
        });
      } else walk(c, at);
    }
  };
  walk(tree, HOME);
  found.sort((a, b) => b.size - a.size);
  const total = (tier) => {
    const of = found.filter((i) => i.tier === tier);
    return { size: of.reduce((s, i) => s + i.size, 0), count: of.length };
  };
  return {
    items: found.slice(0, 200),
    totals: { safe: total("safe"), caution: total("caution") },
    left_out: Math.max(0, found.length - 200),
    system_left_out: null,
  };
}

const TRASH = `${HOME}/.local/share/Trash`;

function options(token) {
  const o = {
    os: "linux",
    fda: true,
    scan: 2500,
    errors: 0,
    clean: 1500,
    cleanfail: false,
    trash: 1.3 * GB,
  };
  for (const part of token.split(",")) {
    const [k, v] = part.split("=");
    if (k === "os") o.os = v === "macos" ? "macos" : "linux";
    if (k === "fda") o.fda = v !== "0";
    if (k === "scan") o.scan = Number(v);
    if (k === "errors") o.errors = Number(v);
    if (k === "clean") o.clean = Number(v);
    if (k === "cleanfail") o.cleanfail = v === "1";
    if (k === "trash") o.trash = Number(v);
  }
  return o;
}

export function startMock(port = 0) {
  let tree = null;
  let pending = makeTree();
  let scanning = null;
  /** The running clean's timer (its outcome is sent when it fires), and whether it runs a cleaner. */
  let cleaning = null;
  let cleanerRunning = false;
  /** What the Trash holds, once the options have said (null until then). */
  let trashSize = null;
  /** The stored scans, newest first, and the one the map is compared with (or null). */
  const DAY = 86_400;
  const now = Math.floor(Date.now() / 1000);
  const stored = [
    { id: 2, root: HOME, time: now - 7 * DAY, total: 171 * GB, entries: 1_201_337, errors: 0 },
    { id: 1, root: HOME, time: now - 40 * DAY, total: 164 * GB, entries: 1_150_221, errors: 0 },
  ];
  let compared = null;
  // What a canned item was then: a share of its size now picked by its name, none when small.
  const wasOf = (n) => {
    const size = sizeOf(n);
    if (size < 4 * MB) return null;
    const f = [0.6, 1, 1, 0.85, 1.2, 1, 0.95][
      [...n.name].reduce((h, c) => h + c.charCodeAt(0), 0) % 7
    ];
    return Math.round(size * f);
  };
  const withWas = (v, n) => {
    if (!compared) return v;
    const kids = v.children.map((c) =>
      withWas(
        c,
        n.children.find((k) => k.name === c.name),
      ),
    );
    return { ...v, children: kids, was: wasOf(n) };
  };
  const streams = new Set();
  const send = (event, data) => {
    for (const res of streams) res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
  };

  const commands = {
    home_dir: () => HOME,
    rule_count: () => 99,
    platform: (_, o) => o.os,
    fda_status: (_, o) => o.os !== "macos" || o.fda,
    disk_stats: () => ({
      total: 494 * GB,
      free: 61 * GB,
      used: 433 * GB,
      volume_top: false,
      shares_blocks: false,
      unseen: null,
    }),
    cancel_scan: () => {
      if (scanning) {
        clearInterval(scanning);
        scanning = null;
        send("scan-error", "cancelled");
      }
      return null;
    },
    start_scan: ({ path }, o) => {
      if (scanning) throw "a scan is already running";
      if (components(path).join("/") !== components(HOME).join("/")) {
        setTimeout(() => send("scan-error", "That is not a folder"), 300);
        return null;
      }
      const started = Date.now();
      const tick = () => {
        const f = Math.min(1, (Date.now() - started) / o.scan);
        send("scan-progress", {
          entries: Math.round(f * 1_284_507),
          errors: Math.round(f * o.errors),
          bytes: Math.round(f * 312 * GB),
        });
        if (f >= 1) {
          clearInterval(scanning);
          scanning = null;
          tree = pending;
          pending = makeTree();
          compared = null;
          send("scan-done", path);
          const id = stored.length + 1;
          stored.unshift({
            id,
            root: HOME,
            time: Math.floor(started / 1000),
            total: sizeOf(tree),
            entries: 1_284_507,
            errors: o.errors,
          });
          setTimeout(() => send("history-stored", { id, root: HOME }), 200);
        }
      };
      scanning = setInterval(tick, 150);
      tick();
      return null;
    },
    subtree: ({ path, depth, top }) => {
      if (!tree) throw "no scan yet";
      const n = find(tree, path);
      if (!n) throw "path not in tree";
      return withWas(view(n, path, Math.min(depth, 3), Math.min(top, 64)), n);
    },
    history: ({ root }) => stored.filter((s) => root === undefined || s.root === root),
    compare: ({ with: id }) => {
      if (!tree) throw "no scan yet";
      if (id === null) return (compared = null);
      const s = stored.find((x) => x.id === id);
      if (!s) throw "no stored scan of this folder";
      const { entries: _e, errors: _r, ...since } = s;
      compared = { ...since, threshold: 1024 * 1024 };
      return compared;
    },
    growth: ({ top }) => {
      if (!compared) throw "no comparison set";
      const items = [];
      const walk = (n, path) => {
        for (const c of n.children) walk(c, `${path}/${c.name}`);
        const was = wasOf(n);
        const by = sizeOf(n) - (was ?? 0);
        if (by > 0 && path !== HOME) {
          const [tier, rule] = classify(n);
          items.push({
            path,
            name: n.name,
            size: sizeOf(n),
            was,
            by,
            is_dir: n.is_dir,
            tier,
            rule_name: rule,
          });
        }
      };
      walk(tree, HOME);
      return { since: compared, items: items.sort((a, b) => b.by - a.by).slice(0, top) };
    },
    forget_history: () => {
      stored.length = 0;
      compared = null;
      return null;
    },
    explain: ({ path }) => {
      if (!tree) throw "no scan yet";
      const n = find(tree, path);
      if (!n) throw "path not in tree";
      const e = explain(n, path);
      const was = compared ? wasOf(n) : undefined;
      const by = sizeOf(n) - (was ?? 0);
      const text =
        was === null
          ? `Not in the scan of ${new Date(compared.time * 1000).toDateString()}: new, or under 1 MB then`
          : `${by >= 0 ? "Grew" : "Shrank"} by ${Math.abs(by / MB).toFixed(0)} MB since then`;
      return {
        ...e,
        grew: compared && by !== 0 ? { by, since: compared.time, text } : null,
        came_back: null,
      };
    },
    reclaimable: (_, o) => {
      if (!tree) throw "no scan yet";
      trashSize ??= o.trash;
      const answer = reclaimable(tree);
      return trashSize > 0
        ? {
            ...answer,
            trash: {
              path: TRASH,
              size: trashSize,
              shared: 0,
              cleaner_display: "gio trash --empty",
            },
          }
        : answer;
    },
    clean_path: ({ path }, o) => {
      if (cleaning) throw "a clean is already running";
      if (!tree) throw "no scan yet";
      if (path === TRASH) {
        trashSize ??= o.trash;
        cleanerRunning = true;
        cleaning = setTimeout(() => {
          cleaning = null;
          const freed = trashSize;
          trashSize = 0;
          send("clean-done", {
            freed,
            reclaimed: freed,
            in_trash: 0,
            method: "official-cleaner",
            detail: "gio trash --empty",
          });
        }, o.clean);
        return null;
      }
      const n = find(tree, path);
      if (!n) throw "path not in tree";
      const e = explain(n, path);
      if (e.protected) throw "This location is protected — Kestrin never one-click cleans it.";
      if (!e.cleanable)
        throw "This is your data or system-managed — clean it manually if you're sure.";
      // Answers at once; the outcome follows on the event stream.
      cleanerRunning = e.cleaner_runs;
      cleaning = setTimeout(
        () => {
          cleaning = null;
          if (o.cleanfail) {
            send("clean-error", `could not clean ${path}: permission denied`);
            return;
          }
          const parent = find(tree, path.replace(/\/[^/]+\/*$/, ""));
          parent.children = parent.children.filter((c) => c !== n);
          // What goes to the Trash stays there until it is emptied.
          if (!e.cleaner_runs) trashSize = (trashSize ?? o.trash) + e.size;
          send(
            "clean-done",
            e.cleaner_runs
              ? {
                  freed: e.size,
                  reclaimed: e.size,
                  in_trash: 0,
                  method: "official-cleaner",
                  detail: e.cleaner_display,
                }
              : {
                  freed: e.size,
                  reclaimed: 0,
                  in_trash: e.size,
                  method: "trash",
                  detail: "moved to Trash — restore anytime until you empty it",
                },
          );
        },
        e.cleaner_runs ? o.clean : 200,
      );
      return null;
    },
    cancel_clean: () => {
      // Only a cleaner's process can be stopped; a move to the Trash runs to its end.
      if (cleaning && cleanerRunning) {
        clearTimeout(cleaning);
        cleaning = null;
        send(
          "clean-error",
          "Cleaning stopped — the cleaner was ended before it finished, and nothing was moved to the Trash.",
        );
      }
      return null;
    },
    reveal: () => null,
    open_full_disk_access: (_, o) => {
      if (o.os !== "macos") throw "Full Disk Access settings exist only on macOS";
      return null;
    },
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname.startsWith("/api/invoke/")) {
      const name = decodeURIComponent(url.pathname.slice("/api/invoke/".length));
      const token = (req.headers.authorization ?? "").replace(/^Bearer /, "");
      let body = "";
      for await (const chunk of req) body += chunk;
      const reply = (status, value) => {
        res.writeHead(status, { "Content-Type": "application/json" });
        res.end(JSON.stringify(value));
      };
      const fn = commands[name];
      if (!fn) return reply(404, { err: `unknown command ${name}` });
      try {
        return reply(200, { ok: fn(JSON.parse(body || "{}"), options(token)) });
      } catch (e) {
        return reply(200, { err: String(e) });
      }
    }
    if (url.pathname === "/api/events") {
      res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
      res.write(": open\n\n");
      streams.add(res);
      req.on("close", () => streams.delete(res));
      return;
    }
    const rel = normalize(url.pathname === "/" ? "index.html" : url.pathname.slice(1));
    if (rel.startsWith("..")) {
      res.writeHead(404).end();
      return;
    }
    try {
      const data = await readFile(join(DIST, rel));
      res.writeHead(200, { "Content-Type": TYPES[extname(rel)] ?? "application/octet-stream" });
      res.end(data);
    } catch {
      res.writeHead(404).end();
    }
  });

  return new Promise((resolve) => {
    server.listen(port, "127.0.0.1", () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => {
          for (const s of streams) s.end();
          clearInterval(scanning);
          clearTimeout(cleaning);
          return new Promise((r) => server.close(r));
        },
      });
    });
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { url } = await startMock(Number(process.argv[2] ?? 5173));
  console.log(`mock back end serving ui/dist at ${url}#token=os=linux (or #token=os=macos,fda=0)`);
}
