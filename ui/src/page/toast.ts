// The explore screen's toast: one line at a time, gone after TOAST_MS, with at most one action
// (a button beside its text). While the pointer or the keyboard is on the toast it stays, so its
// action can be reached and read; it goes TOAST_MS after they leave.
import type { Store } from "./store";

export const TOAST_MS = 6000;

/** A toast's button: its label, and what pressing it does. */
export interface ToastAction {
  label: string;
  run(): void;
}

export class Toast {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private action: ToastAction | null = null;
  private held = false;

  constructor(private readonly store: Store) {}

  /** Shows `text` for TOAST_MS from now; a newer toast replaces it and gets its own full time. */
  show(text: string, action: ToastAction | null = null): void {
    this.action = action;
    this.store.set({ toastText: text, toastAction: action?.label ?? null });
    this.countDown();
  }

  /** The toast's button was pressed: its action runs once, and the toast goes. */
  act(): void {
    const action = this.action;
    if (action === null) return;
    this.clear();
    action.run();
  }

  /**
   * The pointer or the focus came onto the toast (true) or left it (false): it waits while held,
   * and has its full time again once let go.
   */
  hold(held: boolean): void {
    if (this.held === held) return;
    this.held = held;
    if (this.store.state.toastText !== null) this.countDown();
  }

  dispose(): void {
    this.stopTimer();
  }

  private countDown(): void {
    this.stopTimer();
    if (this.held) return;
    this.timer = setTimeout(() => this.clear(), TOAST_MS);
  }

  private clear(): void {
    this.stopTimer();
    this.action = null;
    this.store.set({ toastText: null, toastAction: null });
  }

  private stopTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
