// "The latest reply wins": a request hands out a ticket, and its reply is applied only while the
// ticket is current. Replies come back in any order, so a reply to an older request (an arrow
// pressed twice, a path typed on) must not overwrite what a newer one showed.

/** Whether what the ticket was given for still applies. */
export type Ticket = () => boolean;

export interface Latest {
  /** A new request: every ticket handed out before is stale from now on. */
  ask(): Ticket;
  /**
   * A ticket for what stands now, without a new request: it goes stale at the next `ask` or
   * `drop`, and makes no other ticket stale. For a reply that an event may overtake.
   */
  hold(): Ticket;
  /** Makes every ticket stale: the replies on their way no longer matter. */
  drop(): void;
  /**
   * Asks through a new ticket: `apply` takes the reply of `request`, `failed` its rejection, each
   * only while the ticket is current. A rejection without `failed` is dropped. Resolves once the
   * reply has been dealt with.
   */
  reply<T>(
    request: Promise<T>,
    apply: (value: T) => void,
    failed?: (reason: unknown) => void,
  ): Promise<void>;
}

export function latest(): Latest {
  let generation = 0;
  const ticket =
    (of: number): Ticket =>
    () =>
      of === generation;
  const self: Latest = {
    ask: () => ticket(++generation),
    hold: () => ticket(generation),
    drop: () => void ++generation,
    reply: (request, apply, failed) => {
      const current = self.ask();
      return request.then(
        (value) => {
          if (current()) apply(value);
        },
        (reason: unknown) => {
          if (current()) failed?.(reason);
        },
      );
    },
  };
  return self;
}
