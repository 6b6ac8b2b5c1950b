import { tierColors } from "../format";

// Six 54° arcs of radius 11 about (16, 16) with 6° gaps, from 3° past twelve o'clock.
const ARCS: ReadonlyArray<readonly [string, string]> = [
  ["M16.575 5.015 A11 11 0 0 1 25.226 10.009", tierColors.safe],
  ["M25.801 11.006 A11 11 0 0 1 25.801 20.994", tierColors.caution],
  ["M25.226 21.991 A11 11 0 0 1 16.575 26.985", tierColors["your-files"]],
  ["M15.425 26.985 A11 11 0 0 1 6.774 21.991", tierColors.system],
  ["M6.199 20.994 A11 11 0 0 1 6.199 11.006", tierColors.safe],
  ["M6.774 10.009 A11 11 0 0 1 15.425 5.015", tierColors.unknown],
];

export function Logo({ size = 22 }: { size?: number }) {
  return (
    <svg class="logo" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true">
      {ARCS.map(([d, stroke]) => (
        <path key={d} d={d} stroke={stroke} stroke-width="5.5" fill="none" />
      ))}
      <circle cx="16" cy="16" r="2.4" fill="currentColor" />
    </svg>
  );
}

export function Brand() {
  return (
    <div class="brand">
      <Logo />
      {" Kestrin"}
    </div>
  );
}
