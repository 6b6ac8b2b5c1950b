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

/** Calls `fn` each time the window gains focus; answers the function that stops it. */
export type FocusEvents = (fn: () => void) => () => void;

export class Access {
  /** Whether `platform` said macOS, once it has answered (false when it failed). */
  private readonly onMac: Promise<boolean>;
  private answerMac: (mac: boolean) => void = () => {};

  constructor(
    private readonly store: Store,
    private readonly api: Api,
    private readonly storage: FlagStorage | null,
  ) {
    this.onMac = new Promise((resolve) => (this.answerMac = resolve));
  }

  /**
   * Asks for the platform; its failure leaves the defaults. Only macOS has the permission: there
   * it is asked for, and its onboarding opens unless it was skipped before. Elsewhere access
   * counts as granted and the permission is never asked about.
   */
  start(): void {
    this.api.platform().then(
      (answer) => {
        const p: Platform = answer === "macos" ? "macos" : "linux";
        this.answerMac(p === "macos");
        if (p !== "macos") {
          this.store.set({ platform: p, fdaGranted: true });
          return;
        }
        this.store.set({ platform: p });
        this.api.fdaStatus().then((granted) => {
          const onboard = !granted && this.readFlag() !== "1";
          this.store.set(
            onboard ? { fdaGranted: granted, screen: "onboard" } : { fdaGranted: granted },
          );
        }, ignore);
      },
      () => this.answerMac(false),
    );
  }

  /** Re-asks for Full Disk Access; never changes the screen. */
  recheck(): void {
    this.api.fdaStatus().then((granted) => this.store.set({ fdaGranted: granted }), ignore);
  }

  /**
   * On macOS, re-asks for the permission each time the window gains focus (it may have been
   * granted in the system's settings meanwhile); elsewhere it never listens. Listening starts
   * once `platform` has answered; the returned function stops it, or keeps it from starting.
   */
  recheckOnFocus(focus: FocusEvents): () => void {
    let stop: (() => void) | null = null;
    let released = false;
    void this.onMac.then((mac) => {
      if (mac && !released) stop = focus(() => this.recheck());
    });
    return () => {
      released = true;
      stop?.();
    };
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
