// The welcome screen's list of volumes: asked when the screen shows and again every few seconds
// while it does (a disk plugged in or filling up shows without a reload), never twice at once.
import type { Api } from "../api";
import { errorMessage } from "../bridge";
import { oneAtATime } from "../volumes";
import type { Screen } from "./state";
import type { Store } from "./store";

/** How often the list is asked again while the welcome screen shows. */
export const VOLUMES_MS = 5000;

const showsVolumes = (screen: Screen) => screen === "welcome" || screen === "onboard";

export class Volumes {
  private timer: ReturnType<typeof setInterval> | null = null;
  /** Asks for the list; a call while one is out joins it. */
  readonly fetch: () => Promise<void>;

  constructor(
    private readonly store: Store,
    api: Api,
    private readonly links: { startScan(): Promise<void> },
  ) {
    this.fetch = oneAtATime(() =>
      api.volumes().then(
        (list) => store.set({ volumes: Array.isArray(list) ? list : [], volumesError: null }),
        (e) => store.set({ volumesError: errorMessage(e) }),
      ),
    );
    store.onScreen((screen) => this.follow(screen));
  }

  /** Starts following the screen shown. */
  start(): void {
    this.follow(this.store.state.screen);
  }

  private follow(screen: Screen): void {
    if (showsVolumes(screen) && this.timer === null) {
      void this.fetch();
      this.timer = setInterval(() => void this.fetch(), VOLUMES_MS);
    } else if (!showsVolumes(screen)) {
      this.dispose();
    }
  }

  /** A volume's button: scans it from its mount point. */
  async scan(mountPoint: string): Promise<void> {
    if (this.store.state.starting) return;
    this.store.set({ scanPath: mountPoint });
    await this.links.startScan();
  }

  dispose(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }
}
