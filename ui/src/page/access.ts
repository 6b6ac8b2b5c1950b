// The system the back end runs on, and on macOS the Full Disk Access permission: whether it is
// granted, the onboarding that asks for it, and the choice to skip that, kept in local storage.
import type { Api } from "../api";
import type { Platform } from "../types";
import type { Store } from "./store";

export const FDA_SKIP_KEY = "fda-skip";

export interface FlagStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

const ignore = () => {};

export class Access {
  constructor(
    private readonly store: Store,
    private readonly api: Api,
    private readonly storage: FlagStorage | null,
  ) {}

  /**
   * Asks for the platform and the permission together; their failures leave the defaults.
   * Onboarding opens only on macOS, the one system with the permission it asks for, so it waits
   * for `platform` too.
   */
  start(): void {
    const platform = this.api.platform().then(
      (answer) => {
        const p: Platform = answer === "macos" ? "macos" : "linux";
        this.store.set({ platform: p });
        return p;
      },
      () => null,
    );
    this.api.fdaStatus().then(async (granted) => {
      const onboard = !granted && this.readFlag() !== "1" && (await platform) === "macos";
      this.store.set(
        onboard ? { fdaGranted: granted, screen: "onboard" } : { fdaGranted: granted },
      );
    }, ignore);
  }

  /** Re-asks for Full Disk Access (on window focus); never changes the screen. */
  recheck(): void {
    this.api.fdaStatus().then((granted) => this.store.set({ fdaGranted: granted }), ignore);
  }

  /** Opens the system's settings where the permission is granted. */
  grant(): void {
    this.api.openFullDiskAccess().catch(ignore);
  }

  /** "Skip for now": remembered, so the onboarding does not open at the next start. */
  skipOnboarding(): void {
    try {
      this.storage?.setItem(FDA_SKIP_KEY, "1");
    } catch {
      // Storage refused: the choice holds for this session only.
    }
    this.store.set({ screen: "welcome" });
  }

  /** The welcome screen's "Enable Full Disk Access": back to the onboarding. */
  showOnboarding(): void {
    this.store.set({ screen: "onboard" });
  }

  private readFlag(): string | null {
    try {
      return this.storage?.getItem(FDA_SKIP_KEY) ?? null;
    } catch {
      return null;
    }
  }
}
