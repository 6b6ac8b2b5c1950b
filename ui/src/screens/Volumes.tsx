// The welcome screen's volumes: one button a volume, with its name, mount point and how full it
// is (a bar, and "X free of Y"); a press scans it from its mount point. A volume that did not
// give its figures says why in their place.
import type { PageState } from "../page";
import { freeText, nearlyFull, usedPercent, volumeLabel, type VolumeRecord } from "../volumes";

export type VolumesProps = Pick<PageState, "volumes" | "volumesError" | "starting"> & {
  volumeCalls: { scan(mountPoint: string): Promise<void> };
};

function Usage({ v }: { v: VolumeRecord }) {
  if (v.error !== null) return <span class="volume-error">{v.error}</span>;
  const percent = usedPercent(v);
  const free = freeText(v);
  if (percent === null || free === null) return null;
  return (
    <>
      <span class={nearlyFull(v) ? "volume-bar full" : "volume-bar"} aria-hidden="true">
        <span class="volume-fill" style={{ width: `${percent}%` }} />
      </span>{" "}
      <span class="volume-free">{free}</span>
    </>
  );
}

export function VolumeList({ volumes, volumesError, starting, volumeCalls }: VolumesProps) {
  if (volumes === null && volumesError === null) return null;
  return (
    <section class="volumes" aria-labelledby="volumes-title">
      <h2 id="volumes-title" class="recent-title">
        Volumes
      </h2>
      {volumesError !== null && (
        <p class="hint volumes-error">The volumes cannot be listed: {volumesError}</p>
      )}
      <ul class="volume-list">
        {(volumes ?? []).map((v) => (
          <li key={v.mount_point}>
            <button
              type="button"
              class="volume-item"
              aria-disabled={starting}
              aria-label={volumeLabel(v)}
              onClick={() => void volumeCalls.scan(v.mount_point)}
            >
              <span class="volume-name">{v.name}</span>{" "}
              <span class="volume-point">{v.mount_point}</span> <Usage v={v} />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
