// The welcome screen's volumes: what each says of its space, and the guard that keeps the list's
// refresh to one question at a time. Pure, so it is tested without a DOM or a back end.
import { freeSpace } from "./format";

/** One record of `volumes`; the figures are null when the volume did not answer (`error`). */
export interface VolumeRecord {
  name: string;
  mount_point: string;
  device: string;
  fstype: string;
  total: number | null;
  free: number | null;
  used: number | null;
  removable: boolean;
  error: string | null;
}

/** Above this share used (in per cent), a volume's bar takes the warning look. */
export const VOLUME_WARN_PERCENT = 90;

/**
 * The share used, in whole per cent rounded up, as df's "Use%" gives it: of the space an ordinary
 * user can have (used and free), so blocks kept for root count in neither. null without figures.
 */
export function usedPercent(v: VolumeRecord): number | null {
  if (v.used === null || v.free === null) return null;
  const usable = v.used + v.free;
  if (usable <= 0) return v.total !== null && v.total > 0 ? 100 : null;
  return Math.min(100, Math.ceil((v.used * 100) / usable));
}

/** Whether the volume is full enough for the warning look. */
export function nearlyFull(v: VolumeRecord): boolean {
  const p = usedPercent(v);
  return p !== null && p > VOLUME_WARN_PERCENT;
}

/** "X free of Y"; null without figures. */
export function freeText(v: VolumeRecord): string | null {
  if (v.free === null || v.total === null) return null;
  return freeSpace({ free: v.free, total: v.total });
}

/** What a volume's button says to a screen reader: what a press does, and how full it is. */
export function volumeLabel(v: VolumeRecord): string {
  const what = `Scan ${v.name}, ${v.mount_point}`;
  if (v.error !== null) return `${what}: ${v.error}`;
  const free = freeText(v);
  const p = usedPercent(v);
  if (free === null || p === null) return what;
  return `${what}: ${free}, ${p}% used${nearlyFull(v) ? ", nearly full" : ""}`;
}

/**
 * Runs `ask` unless its last run is still out: a refresh that comes while the list is being
 * asked for is dropped, not queued, so a slow back end is never asked twice at once.
 */
export function oneAtATime(ask: () => Promise<void>): () => Promise<void> {
  let out: Promise<void> | null = null;
  return () => {
    if (out !== null) return out;
    const run = (out = ask().finally(() => {
      if (out === run) out = null;
    }));
    return run;
  };
}
