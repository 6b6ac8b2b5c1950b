// The strip that asks once more before a clean, and holds its Stop while the clean runs.
import type { ComponentChildren } from "preact";

/**
 * "Confirm" and "Cancel" beside the sentence that says what the clean does. While it runs,
 * "Confirm" stays focusable (so the focus stays put) and reads `busyText`; "Cancel" becomes Stop.
 */
export function ConfirmStrip(props: {
  cls?: string;
  label: string;
  sentenceId: string;
  sentence: ComponentChildren;
  busy: boolean;
  busyText: string;
  onConfirm: () => void;
  onCancel: () => void;
  onStop: () => void;
}) {
  const { cls, label, sentenceId, sentence, busy, busyText, onConfirm, onCancel, onStop } = props;
  return (
    <div class={cls ? `confirm ${cls}` : "confirm"} role="group" aria-label={label}>
      <span id={sentenceId}>{sentence}</span>
      <button
        type="button"
        class="primary"
        aria-disabled={busy}
        aria-describedby={sentenceId}
        onClick={onConfirm}
      >
        {busy ? busyText : "Confirm"}
      </button>
      <button type="button" onClick={() => (busy ? onStop() : onCancel())}>
        {busy ? "Stop" : "Cancel"}
      </button>
    </div>
  );
}
