import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Api } from "../src/api";
import { VOLUMES_MS } from "../src/page";
import { Store } from "../src/page/store";
import { Volumes } from "../src/page/volumes";
import { VolumeList } from "../src/screens/Volumes";
import {
  freeText,
  nearlyFull,
  oneAtATime,
  usedPercent,
  volumeLabel,
  type VolumeRecord,
} from "../src/volumes";
import { byClass, expand, textsByClass } from "./render";

const GB = 1e9;

function volume(over: Partial<VolumeRecord> = {}): VolumeRecord {
  return {
    name: "Computer",
    mount_point: "/",
    device: "/dev/sda2",
    fstype: "ext4",
    total: 100 * GB,
    free: 40 * GB,
    used: 60 * GB,
    removable: false,
    error: null,
    ...over,
  };
}

describe("what a volume says of its space", () => {
  // total = used + free + what the filesystem keeps for root; df's Use% leaves the last out.
  it.each([
    ["a volume with room", volume(), 60, false, "40 GB free of 100 GB"],
    [
      "blocks kept for root count as neither",
      volume({ used: 90 * GB, free: 5 * GB }),
      95,
      true,
      "5.0 GB free of 100 GB",
    ],
    [
      "exactly 90 % is not yet the warning",
      volume({ used: 90 * GB, free: 10 * GB }),
      90,
      false,
      "10 GB free of 100 GB",
    ],
    [
      "a fraction above 90 % rounds up to 91, as df does",
      volume({ used: 90 * GB + 1, free: 10 * GB - 1 }),
      91,
      true,
      "10.0 GB free of 100 GB",
    ],
    ["a full volume", volume({ used: 95 * GB, free: 0 }), 100, true, "0 B free of 100 GB"],
    ["an empty one", volume({ used: 0, free: 95 * GB }), 0, false, "95 GB free of 100 GB"],
    [
      "one that did not answer",
      volume({ total: null, free: null, used: null, error: "It did not answer." }),
      null,
      false,
      null,
    ],
  ])("%s", (_, v, percent, warn, free) => {
    expect(usedPercent(v)).toBe(percent);
    expect(nearlyFull(v)).toBe(warn);
    expect(freeText(v)).toBe(free);
  });

  it("names the volume, its mount point and its state for a screen reader", () => {
    expect(volumeLabel(volume())).toBe("Scan Computer, /: 40 GB free of 100 GB, 60% used");
    expect(volumeLabel(volume({ used: 96 * GB, free: 4 * GB }))).toBe(
      "Scan Computer, /: 4.0 GB free of 100 GB, 96% used, nearly full",
    );
    const failed = volume({ total: null, free: null, used: null, error: "It did not answer." });
    expect(volumeLabel(failed)).toBe("Scan Computer, /: It did not answer.");
  });

  it("shows a volume's error in place of its bar, and the warning look above 90 %", () => {
    const list = expand(
      VolumeList({
        volumes: [
          volume(),
          volume({ name: "Backup", mount_point: "/mnt/b", used: 99 * GB, free: GB }),
          volume({
            name: "Net",
            mount_point: "/mnt/n",
            total: null,
            free: null,
            used: null,
            error: "Not answering.",
          }),
        ],
        volumesError: null,
        starting: false,
        volumeCalls: { scan: () => Promise.resolve() },
      }),
    );
    expect(textsByClass(list, "volume-free")).toEqual([
      "40 GB free of 100 GB",
      "1.0 GB free of 100 GB",
    ]);
    expect(byClass(list, "volume-bar").map((b) => b.props.class)).toEqual([
      "volume-bar",
      "volume-bar full",
    ]);
    expect(textsByClass(list, "volume-error")).toEqual(["Not answering."]);
  });
});

/** A promise and the hand that settles it. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("one question at a time", () => {
  it("joins a call made while one is out, and asks anew once it settled, even after a failure", async () => {
    const out: Array<ReturnType<typeof deferred<void>>> = [];
    const ask = oneAtATime(() => {
      out.push(deferred<void>());
      return out[out.length - 1]!.promise;
    });
    const first = ask();
    expect(ask()).toBe(first);
    expect(out).toHaveLength(1);
    out[0]!.reject("gone");
    await first.catch(() => {});
    void ask().catch(() => {});
    expect(out).toHaveLength(2);
  });
});

describe("the welcome screen's volumes", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setUp() {
    const store = new Store();
    const asks: Array<ReturnType<typeof deferred<VolumeRecord[]>>> = [];
    const api = {
      volumes: () => {
        asks.push(deferred<VolumeRecord[]>());
        return asks[asks.length - 1]!.promise;
      },
    } as unknown as Api;
    const scans: string[] = [];
    const volumes = new Volumes(store, api, {
      startScan: () => {
        scans.push(store.state.scanPath);
        return Promise.resolve();
      },
    });
    return { store, asks, volumes, scans };
  }

  it("asks while the welcome screen shows, never twice at once, and stops when it goes", async () => {
    const { store, asks, volumes } = setUp();
    volumes.start();
    expect(asks).toHaveLength(1);
    // A slow back end: the refresh that comes while the first ask is out asks nothing.
    await vi.advanceTimersByTimeAsync(VOLUMES_MS);
    expect(asks).toHaveLength(1);
    asks[0]!.resolve([volume()]);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.volumes).toEqual([volume()]);
    await vi.advanceTimersByTimeAsync(VOLUMES_MS);
    expect(asks).toHaveLength(2);
    // A failure keeps the list last shown and says why.
    asks[1]!.reject("The mount table cannot be read.");
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.volumes).toEqual([volume()]);
    expect(store.state.volumesError).toBe("The mount table cannot be read.");

    store.set({ screen: "scanning" });
    await vi.advanceTimersByTimeAsync(3 * VOLUMES_MS);
    expect(asks).toHaveLength(2);
    // Back on the welcome screen: asked at once.
    store.set({ screen: "welcome" });
    expect(asks).toHaveLength(3);
    volumes.dispose();
  });

  it("scans a volume from its mount point, not while a scan is starting", async () => {
    const { store, volumes, scans } = setUp();
    await volumes.scan("/media/u/USB STICK");
    expect(scans).toEqual(["/media/u/USB STICK"]);
    store.set({ starting: true });
    await volumes.scan("/");
    expect(scans).toEqual(["/media/u/USB STICK"]);
  });
});
