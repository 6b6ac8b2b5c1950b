import { describe, expect, it } from "vitest";
import { latest } from "../src/page/latest";

/**
 * Plays a script against one guard: "ask a" sends request a through `reply`, "a ok" and "a fail"
 * settle it, "drop" drops every request on its way. Answers what was applied, in order.
 */
async function play(script: readonly string[]): Promise<string[]> {
  const guard = latest();
  const applied: string[] = [];
  const pending = new Map<string, { ok: () => void; fail: () => void }>();
  for (const step of script) {
    const [what, how] = step.split(" ");
    if (what === "drop") guard.drop();
    else if (what === "ask") {
      const request = new Promise<string>((ok, fail) =>
        pending.set(how, { ok: () => ok(how), fail: () => fail(new Error(how)) }),
      );
      void guard.reply(
        request,
        (value) => applied.push(value),
        (e) => applied.push(`${(e as Error).message} failed`),
      );
    } else pending.get(what)![how as "ok" | "fail"]();
    // Each reply is dealt with before the next step, as when it arrives on its own.
    await new Promise((r) => setTimeout(r, 0));
  }
  return applied;
}

describe("the latest reply wins", () => {
  // [case, script, what is applied]
  it.each([
    ["replies in order, each before the next ask", ["ask a", "a ok", "ask b", "b ok"], ["a", "b"]],
    ["replies in order, both asked first", ["ask a", "ask b", "a ok", "b ok"], ["b"]],
    ["replies out of order", ["ask a", "ask b", "b ok", "a ok"], ["b"]],
    ["three asks, the middle one last", ["ask a", "ask b", "ask c", "c ok", "a ok", "b ok"], ["c"]],
    ["a rejected stale reply", ["ask a", "ask b", "a fail", "b ok"], ["b"]],
    ["a rejected latest reply", ["ask a", "ask b", "b fail", "a ok"], ["b failed"]],
    ["a rejection on its own", ["ask a", "a fail"], ["a failed"]],
    ["a drop before the reply", ["ask a", "drop", "a ok"], []],
    ["an ask after a drop", ["ask a", "drop", "ask b", "a ok", "b ok"], ["b"]],
  ])("%s", async (_, script, applied) => {
    expect(await play(script)).toEqual(applied);
  });

  it("drops a rejection nobody handles", async () => {
    const guard = latest();
    const applied: unknown[] = [];
    await guard.reply(Promise.reject(new Error("gone")), (v) => applied.push(v));
    expect(applied).toEqual([]);
  });

  it("holds a ticket until the next ask or drop, without making others stale", () => {
    const guard = latest();
    const first = guard.hold();
    const second = guard.hold();
    expect([first(), second()]).toEqual([true, true]);
    const asked = guard.ask();
    expect([first(), second(), asked()]).toEqual([false, false, true]);
    const held = guard.hold();
    expect([asked(), held()]).toEqual([true, true]);
    guard.drop();
    expect([asked(), held()]).toEqual([false, false]);
  });
});
