// The small shape beside a tier's colour, shared by the explore screen's parts.
import { tierColor, tierKey } from "../format";

/** The small shape that tells a tier apart without its colour. */
export function TierMark({ tier, color, cls }: { tier: string; color?: string; cls?: string }) {
  return (
    <span
      class={cls ? `mark ${cls}` : "mark"}
      data-tier={tierKey(tier)}
      style={{ background: color ?? tierColor(tier) }}
      aria-hidden="true"
    />
  );
}
