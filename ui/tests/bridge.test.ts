import { describe, expect, it, vi } from "vitest";
import { createTransport, type BridgeHost } from "../src/bridge";

type Listener = (e: MessageEvent) => void;

class FakeEventSource {
  static made: FakeEventSource[] = [];
  readonly listeners = new Map<string, Set<Listener>>();
  constructor(readonly url: string) {
    FakeEventSource.made.push(this);
  }
  addEventListener(type: string, l: Listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(l);
  }
  removeEventListener(type: string, l: Listener) {
    this.listeners.get(type)?.delete(l);
  }
  emit(type: string, data: string) {
    for (const l of this.listeners.get(type) ?? []) l({ data } as MessageEvent);
  }
}

function httpHost(respond: (url: string, init: RequestInit) => Response | Promise<Response>) {
  FakeEventSource.made = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => respond(url, init));
  const host: BridgeHost = {
    location: { hash: "#token=c0ffee" },
    fetch,
    EventSource: FakeEventSource,
  };
  return { host, fetch };
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

describe("browser transport", () => {
  it("posts the arguments with the bearer token and resolves with the ok value", async () => {
    const { host, fetch } = httpHost(() => json(200, { ok: { total: 1, free: 2 } }));
    await expect(createTransport(host).invoke("disk_stats", { path: "/" })).resolves.toEqual({
      total: 1,
      free: 2,
    });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe("/api/invoke/disk_stats");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer c0ffee");
    expect(JSON.parse(init.body as string)).toEqual({ path: "/" });
  });

  it("resolves null results", async () => {
    const { host } = httpHost(() => json(200, { ok: null }));
    await expect(createTransport(host).invoke("cancel_scan", {})).resolves.toBeNull();
  });

  it.each([
    [200, { err: "no scan yet" }, "no scan yet"],
    [400, { err: "missing argument path for subtree" }, "missing argument path for subtree"],
    [404, { err: "unknown command" }, "unknown command"],
    [500, { ok: 1 }, "Kestrin's back end gave an answer the page cannot read (HTTP 500)"],
    [200, { something: 1 }, "Kestrin's back end gave an answer the page cannot read (HTTP 200)"],
  ])("HTTP %d %j rejects with %j", async (status, body, message) => {
    const { host } = httpHost(() => json(status, body));
    await expect(createTransport(host).invoke("subtree", {})).rejects.toBe(message);
  });

  it("rejects with a clear message when the answer is not JSON or nothing answers", async () => {
    const { host } = httpHost(() => new Response("Unauthorized", { status: 401 }));
    await expect(createTransport(host).invoke("home_dir", {})).rejects.toBe(
      "Kestrin's back end gave an answer the page cannot read (home_dir, HTTP 401)",
    );
    const down = httpHost(() => Promise.reject(new TypeError("Failed to fetch")));
    await expect(createTransport(down.host).invoke("home_dir", {})).rejects.toBe(
      "Kestrin's back end cannot be reached (Failed to fetch)",
    );
  });

  it("listens on one event stream and hands over parsed payloads", () => {
    const { host } = httpHost(() => json(200, { ok: null }));
    const t = createTransport(host);
    const progress = vi.fn();
    const done = vi.fn();
    const offProgress = t.listen("scan-progress", progress);
    t.listen("scan-done", done);
    expect(FakeEventSource.made.map((s) => s.url)).toEqual(["/api/events?token=c0ffee"]);
    const source = FakeEventSource.made[0];
    source.emit("scan-progress", '{"entries":3,"errors":0}');
    source.emit("scan-done", '"/home/u"');
    offProgress();
    source.emit("scan-progress", '{"entries":4,"errors":0}');
    expect(progress.mock.calls).toEqual([[{ entries: 3, errors: 0 }]]);
    expect(done.mock.calls).toEqual([["/home/u"]]);
  });
});

describe("window transport", () => {
  function windowHost(reply: (msg: unknown) => Promise<unknown>) {
    const postMessage = vi.fn(reply);
    const host: BridgeHost = {
      webkit: { messageHandlers: { kestrin: { postMessage } } },
      location: { hash: "" },
      fetch: () => Promise.reject(new Error("fetch must not be used in the window")),
      EventSource: FakeEventSource,
    };
    return { host, postMessage };
  }

  it("posts {command, args} and unpacks the reply", async () => {
    const { host, postMessage } = windowHost(async (msg) => {
      const { command } = msg as { command: string };
      return command === "home_dir" ? { ok: "/home/u" } : { err: "path not in tree" };
    });
    const t = createTransport(host);
    await expect(t.invoke("home_dir", {})).resolves.toBe("/home/u");
    await expect(t.invoke("explain", { path: "/x" })).rejects.toBe("path not in tree");
    expect(postMessage.mock.calls[1][0]).toEqual({ command: "explain", args: { path: "/x" } });
  });

  it("reads a reply sent as JSON text with its keys in their order", async () => {
    const { host } = windowHost(async () => '{"ok":{"total":2,"free":1}}');
    const t = createTransport(host);
    const stats = await t.invoke("disk_stats", { path: "/" });
    expect(Object.keys(stats as object)).toEqual(["total", "free"]);
    const broken = windowHost(async () => "{not json");
    await expect(createTransport(broken.host).invoke("home_dir", {})).rejects.toMatch(
      /gave an answer the page cannot read/,
    );
  });

  it("rejects with the text of a failed post", async () => {
    const { host } = windowHost(() => Promise.reject(new Error("handler gone")));
    await expect(createTransport(host).invoke("home_dir", {})).rejects.toBe("handler gone");
  });

  it("receives events through window.__kestrinEvent and announces readiness", async () => {
    const { host, postMessage } = windowHost(async () => ({ ok: null }));
    const t = createTransport(host);
    const error = vi.fn();
    const off = t.listen("scan-error", error);
    t.ready();
    expect(postMessage).toHaveBeenCalledWith({ command: "__ready", args: {} });
    host.__kestrinEvent!("scan-error", "cancelled");
    host.__kestrinEvent!("scan-done", "/x");
    off();
    host.__kestrinEvent!("scan-error", "again");
    expect(error.mock.calls).toEqual([["cancelled"]]);
  });
});
