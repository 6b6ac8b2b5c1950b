// What the scanning screen says of a scan's progress beyond its count: the bytes found so far and,
// where the folder is a whole volume, how they compare with what the volume holds.
import { formatSize } from "./format";
import type { DiskStats } from "./types";

/** The bar of bytes found against the volume's used space. */
export interface ScanBar {
  /** How much of the bar is filled, 0 to 100, whole numbers. */
  percent: number;
  /** What the bar shows, read out as its value too. */
  label: string;
}

/** "3.4 GB found so far". */
export function foundText(bytes: number): string {
  return `${formatSize(bytes)} found so far`;
}

/**
 * The bar for a scan of a folder whose volume answered `disk`, or null. Only a scan of a whole
 * volume (a filesystem mounted at the folder) has one: the bytes it finds then approach what the
 * volume says it uses. A folder that is part of a volume shares that space with the rest, so a bar
 * against it would never fill and would read as a scan that stopped half-way; it gets none. The
 * volume may use space that no scan sees (other users' files, the filesystem's records) or, with
 * shared blocks, less than the files count: the bar stops at full and the words keep the figures.
 */
export function scanBar(bytes: number, disk: DiskStats | null): ScanBar | null {
  if (disk === null || !disk.volume_top || disk.used <= 0) return null;
  const percent = Math.min(100, Math.floor((bytes / disk.used) * 100));
  return {
    percent,
    label: `${formatSize(bytes)} of ${formatSize(disk.used)} in use on this volume`,
  };
}
