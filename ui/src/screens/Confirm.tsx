// The strip that asks once more before a clean, and holds its Stop while the clean runs.
import type { ComponentChildren } from "preact";

/**
 * "Confirm" (or `confirmText`) and "Cancel" beside the sentence that says what the clean does.
 * The button named by `focus` (Confirm unless told) carries `data-focus`, where the focus goes
 * when the strip opens. While it runs, "Confirm" stays focusable (so the focus stays put) and
 * reads `busyText`; "Cancel" becomes Stop.
 */
export function ConfirmStrip(props: {
  cls?: string;
  label: string;
  sentenceId: string;
  sentence: ComponentChildren;
  confirmText?: string;
  focus?: "confirm" | "cancel";
  busy: boolean;
  busyText: string;
  onConfirm: () => void;
  onCancel: () => void;
  onStop: () => void;
}) {
  const { cls, label, sentenceId, sentence, busy, busyText, onConfirm, onCancel, onStop } = props;
  const focus = props.focus ?? "confirm";
  return (
    <div class={cls ? `confirm ${cls}` : "confirm"} role="group" aria-label={label}>
      <span id={sentenceId}>{sentence}</span>
      <button
        type="button"
        class="primary"
        aria-disabled={busy}
        aria-describedby={sentenceId}
        data-focus={focus === "confirm" ? "" : undefined}
        onClick={onConfirm}
      >
        {busy ? busyText : (props.confirmText ?? "Confirm")}
      </button>
      <button
        type="button"
        data-focus={focus === "cancel" ? "" : undefined}
        onClick={() => (busy ? onStop() : onCancel())}
      >
        {busy ? "Stop" : "Cancel"}
      </button>
    </div>
  );
}
