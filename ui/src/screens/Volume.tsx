// What the scanned folder's volume adds to the explore header: the space it uses that the scan did
// not see, a word when its files may share blocks, and, when it did not answer, that its free
// space is unknown. Beside the volume's free space, not in the
// disk map or the list: the map and the list are the scanned tree, and neither figure is an item
// of it that could be opened, explained or cleaned.
import { formatSize, groupDigits } from "../format";
import type { DiskStats } from "../types";

/** The panel's sentence for any item of a volume whose files may share blocks. */
export const SHARED_BLOCKS_SENTENCE =
  "This volume can share blocks with snapshots or copies, so cleaning this may free less than its size.";

/** The tooltip of "Not seen by this scan". */
export function unseenTitle(bytes: number): string {
  return (
    `${groupDigits(bytes)} bytes in use on this volume lie outside everything this scan counted: ` +
    "other users' files, places that could not be read, the filesystem's own records and " +
    "reserves, and snapshots."
  );
}

/** In the free space's place when the volume did not give its figures: why, on hover. */
export function VolumeUnknown({ why }: { why: string }) {
  return (
    <span class="disk-unknown" title={why}>
      Free space unknown
    </span>
  );
}

export function VolumeNotes({ disk }: { disk: DiskStats }) {
  return (
    <>
      {typeof disk.unseen === "number" && (
        <span class="unseen" title={unseenTitle(disk.unseen)}>
          Not seen by this scan: {formatSize(disk.unseen)}
        </span>
      )}
      {disk.shares_blocks && (
        <span
          class="shared-blocks"
          title="Files on this volume can share blocks with their copies and its snapshots. A clean gives back only the blocks nothing else holds, which can be less than the size shown."
        >
          Shared blocks: a clean may free less
        </span>
      )}
    </>
  );
}
