// The one place that knows how the page reaches the back end. Two transports:
//  - in the application window, a WebKit script message handler named
//    "kestrin" whose postMessage answers with a Promise of the reply as JSON
//    text (an object handed across WebKit's processes would lose its key
//    order), and events delivered by the native side calling
//    window.__kestrinEvent;
//  - in a browser (`kestrin serve`), HTTP POSTs to /api/invoke/<command> and a
//    server-sent event stream, both authorised by the token in the URL hash.
// Either way a reply is {"ok": value} or {"err": "message"}; invoke resolves
// with the value or rejects with the message string itself.

export type EventHandler = (payload: unknown) => void;

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface EventSourceLike {
  addEventListener(type: string, listener: (e: MessageEvent) => void): void;
  removeEventListener(type: string, listener: (e: MessageEvent) => void): void;
}

/** What the bridge needs of the page's window (a plain object in tests). */
export interface BridgeHost {
  webkit?: { messageHandlers?: { kestrin?: MessageHandler } };
  __kestrinEvent?: (name: string, payload: unknown) => void;
  location: { hash: string };
  fetch(input: string, init: RequestInit): Promise<Response>;
  EventSource: new (url: string) => EventSourceLike;
}

export interface Transport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a back-end event; the returned function unsubscribes. */
  listen(event: string, handler: EventHandler): () => void;
  /** Tells the back end that the page's listeners are installed. */
  ready(): void;
}

/** The text of a rejection or thrown value. */
export function errorMessage(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Unpacks a reply: the "ok" value, or a rejection with the "err" text. */
function settle(reply: unknown, accepted: boolean, what: string): Promise<unknown> {
  if (isObject(reply)) {
    if (accepted && "ok" in reply) return Promise.resolve(reply.ok);
    if ("err" in reply) return Promise.reject(errorMessage(reply.err));
  }
  return Promise.reject(`Kestrin's back end gave an answer the page cannot read (${what})`);
}

/** A reply sent as JSON text, parsed; anything else as it is (undefined when not JSON). */
function fromText(reply: unknown): unknown {
  if (typeof reply !== "string") return reply;
  try {
    return JSON.parse(reply) as unknown;
  } catch {
    return undefined;
  }
}

function windowTransport(host: BridgeHost, handler: MessageHandler): Transport {
  const handlers = new Map<string, Set<EventHandler>>();
  host.__kestrinEvent = (name, payload) => {
    for (const h of handlers.get(name) ?? []) h(payload);
  };
  return {
    invoke(command, args) {
      let sent: Promise<unknown>;
      try {
        sent = Promise.resolve(handler.postMessage({ command, args }));
      } catch (e) {
        return Promise.reject(errorMessage(e));
      }
      return sent.then(
        (reply) => settle(fromText(reply), true, command),
        (e) => Promise.reject(errorMessage(e)),
      );
    },
    listen(event, handler) {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
    ready() {
      // The shell holds events back until this arrives; its reply carries nothing.
      Promise.resolve(handler.postMessage({ command: "__ready", args: {} })).catch(() => {});
    },
  };
}

function tokenOf(hash: string): string {
  return new URLSearchParams(hash.replace(/^#/, "")).get("token") ?? "";
}

function httpTransport(host: BridgeHost): Transport {
  const token = tokenOf(host.location.hash);
  let source: EventSourceLike | null = null;
  return {
    async invoke(command, args) {
      let response: Response;
      try {
        response = await host.fetch(`/api/invoke/${encodeURIComponent(command)}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
          body: JSON.stringify(args),
        });
      } catch (e) {
        return Promise.reject(`Kestrin's back end cannot be reached (${errorMessage(e)})`);
      }
      const text = await response.text().catch(() => "");
      let body: unknown;
      try {
        body = JSON.parse(text);
      } catch {
        return Promise.reject(
          `Kestrin's back end gave an answer the page cannot read (${command}, HTTP ${response.status})`,
        );
      }
      return settle(body, response.ok, `HTTP ${response.status}`);
    },
    listen(event, handler) {
      source ??= new host.EventSource(`/api/events?token=${encodeURIComponent(token)}`);
      const listener = (e: MessageEvent) => {
        let payload: unknown;
        try {
          payload = JSON.parse(String(e.data));
        } catch {
          return;
        }
        handler(payload);
      };
      const s = source;
      s.addEventListener(event, listener);
      return () => s.removeEventListener(event, listener);
    },
    ready() {
      // The event stream is live once opened; nothing to announce.
    },
  };
}

/** Picks the transport for this host: the window's message handler when present, else HTTP. */
export function createTransport(host: BridgeHost): Transport {
  const handler = host.webkit?.messageHandlers?.kestrin;
  return handler ? windowTransport(host, handler) : httpTransport(host);
}

let current: Transport | null = null;

function transport(): Transport {
  current ??= createTransport(window as unknown as BridgeHost);
  return current;
}

export function invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  return transport().invoke(command, args);
}

export function listen(event: string, handler: EventHandler): () => void {
  return transport().listen(event, handler);
}

export function announceReady(): void {
  transport().ready();
}

/** Whether the page runs in the application window (else in a browser, `kestrin serve`). */
export function inWindow(): boolean {
  return (window as unknown as BridgeHost).webkit?.messageHandlers?.kestrin !== undefined;
}
