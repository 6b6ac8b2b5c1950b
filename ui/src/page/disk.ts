// The free and total space of the scanned folder's volume, shown in the explore screen's header.
import type { Api } from "../api";
import { latest } from "./latest";
import type { Store } from "./store";

export class Disk {
  private readonly asks = latest();

  constructor(
    private readonly store: Store,
    private readonly api: Api,
  ) {}

  /**
   * Asks for the volume's figures again; only the latest answer applies. A map read from a scan
   * file names folders of another computer: it has none.
   */
  update(): void {
    const { state, scanRoot } = this.store;
    if (state.scanFile !== null || scanRoot === "") {
      this.asks.drop();
      if (state.disk !== null || state.diskUnknown !== null)
        this.store.set({ disk: null, diskUnknown: null });
      return;
    }
    void this.asks.reply(
      this.api.diskStats(scanRoot),
      (disk) => this.store.set({ disk: disk ?? null, diskUnknown: null }),
      // A volume that does not answer (a network server gone) says so instead of its figures.
      (reason) => this.store.set({ disk: null, diskUnknown: String(reason) }),
    );
  }
}
