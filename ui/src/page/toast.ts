// The explore screen's toast: one line at a time, gone after TOAST_MS.
import type { Store } from "./store";

export const TOAST_MS = 6000;

export class Toast {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly store: Store) {}

  /** Shows `text` for TOAST_MS from now; a newer toast replaces it and gets its own full time. */
  show(text: string): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.store.set({ toastText: text });
    this.timer = setTimeout(() => {
      this.timer = null;
      this.store.set({ toastText: null });
    }, TOAST_MS);
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
