// The three centred-card screens: onboarding, welcome and scanning. Each takes the focus
// when it shows: the first thing to do on it, or Stop while scanning.
import { formatSize, groupDigits } from "../format";
import type { FocusTaker, PageState } from "../page";
import { slice } from "../page/state";
import { scanTarget } from "../paths";
import { foundText, scanBar } from "../scanning";
import { wordsFor } from "../words";
import { FocusOnShow, TakeFocus } from "./Focus";
import { Brand } from "./Logo";
import { RecentScans, type RecentProps } from "./Recent";
import { VolumeList } from "./Volumes";

/** What the welcome screen (and the onboarding in front of it) draws. */
export const WELCOME_STATE = [
  "platform",
  "rulesLoaded",
  "scanPath",
  "completion",
  "inWindow",
  "choosing",
  "starting",
  "errorText",
  "fdaGranted",
  "recentScans",
  "historyOff",
  "homePath",
  "forgetAsked",
  "volumes",
  "volumesError",
] as const;

/** The path field's calls (the page's `field`). */
export interface FieldCalls {
  setText(text: string): void;
  move(step: 1 | -1): void;
  take(index?: number): boolean;
  close(): void;
  choose(): Promise<void>;
}

export type WelcomeProps = Pick<PageState, (typeof WELCOME_STATE)[number]> & {
  field: FieldCalls;
  scan: { start(): Promise<void> };
  access: { showOnboarding(): void };
  history: RecentProps["history"];
  volumeCalls: { scan(mountPoint: string): Promise<void> };
  takeFocus: FocusTaker;
};

export type OnboardProps = WelcomeProps & {
  access: { grant(): void; skipOnboarding(): void };
};

/** The Full Disk Access setup; where the system has no such permission, the welcome screen. */
export function Onboard(props: OnboardProps) {
  const access = wordsFor(props.platform).access;
  if (!access) return <Welcome {...props} />;
  return (
    <main class="welcome">
      <FocusOnShow selector=".onboard-actions .primary" />
      <div class="welcome-card">
        <Brand />
        <h1>One-time setup</h1>
        <p class="sub">{access.onboardLead}</p>
        <div class="onboard-actions">
          <button type="button" class="primary" onClick={() => props.access.grant()}>
            {access.grantButton}
          </button>
          <button type="button" onClick={() => props.access.skipOnboarding()}>
            Skip for now
          </button>
        </div>
        <p class="hint">
          {access.switchHint[0]}
          <b>Kestrin</b>
          {access.switchHint[1]}
        </p>
      </div>
    </main>
  );
}

export function Welcome(props: WelcomeProps) {
  const s = props;
  const words = wordsFor(s.platform);
  const access = words.access;
  return (
    <main class="welcome">
      <FocusOnShow selector=".path-row input" />
      <div class="welcome-card">
        <Brand />
        <h1>
          Find out what's <em>actually</em> eating your disk.
        </h1>
        <p class="sub">
          Scans locally, explains every folder in plain English, and cleans the safe stuff with one
          click. {String(s.rulesLoaded)} rules loaded. {words.nothingLeaves}
        </p>
        {/* Return in the field scans, as the button does. */}
        <form
          class="path-row"
          onSubmit={(e) => {
            e.preventDefault();
            void props.scan.start();
          }}
        >
          <PathField {...slice(props, PATH_FIELD_PROPS)} />
          {s.inWindow && (
            <button
              type="button"
              class="choose"
              aria-disabled={s.choosing}
              onClick={() => void props.field.choose()}
            >
              Choose…
            </button>
          )}
          <button type="submit" class="primary" disabled={s.starting}>
            Scan
          </button>
        </form>
        <p class="path-hint">A folder, or a scan file from ncdu, gdu or Kestrin.</p>
        {s.errorText !== null && (
          <div class="error" id="scan-error" role="alert">
            {s.errorText}
          </div>
        )}
        <div class="start-lists">
          <VolumeList {...slice(s, VOLUME_PROPS)} />
          <RecentScans {...slice(s, RECENT_PROPS)} home={s.homePath} />
        </div>
        {words.readNote !== null && <p class="hint read-note">{words.readNote}</p>}
        {access && s.fdaGranted === true && <p class="fda-ok">{access.granted}</p>}
        {access && s.fdaGranted === false && (
          <>
            <button type="button" class="fda-enable" onClick={() => props.access.showOnboarding()}>
              {access.enableButton} <span class="fda-arrow">→</span>
            </button>
            <p class="hint">{access.enableHint}</p>
          </>
        )}
        <p class="app-version">Kestrin {__KESTRIN_VERSION__}</p>
      </div>
    </main>
  );
}

const VOLUME_PROPS = ["volumes", "volumesError", "starting", "volumeCalls"] as const;

const RECENT_PROPS = [
  "recentScans",
  "historyOff",
  "starting",
  "forgetAsked",
  "history",
  "takeFocus",
] as const;

const OPTIONS_ID = "folder-options";
const optionId = (i: number) => `folder-option-${i}`;

/**
 * The path field. In a browser it completes folder names as a combobox: the folders that fit
 * show in a list under it, ↑/↓ go through them, Enter or Tab takes one, Escape closes the list.
 * The focus stays in the field throughout.
 */
const PATH_FIELD_PROPS = [
  "scanPath",
  "completion",
  "inWindow",
  "errorText",
  "field",
  "takeFocus",
] as const;

function PathField(props: Pick<WelcomeProps, (typeof PATH_FIELD_PROPS)[number]>) {
  const { field, ...s } = props;
  const c = s.completion;
  const open = c !== null;
  const onKey = (e: KeyboardEvent) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp":
        if (s.inWindow) return;
        e.preventDefault();
        field.move(e.key === "ArrowDown" ? 1 : -1);
        break;
      case "Enter":
        if (field.take()) e.preventDefault();
        break;
      case "Tab":
        if (!e.shiftKey && field.take()) e.preventDefault();
        break;
      case "Escape":
        if (open) {
          e.preventDefault();
          field.close();
        }
        break;
    }
  };
  return (
    <div class="path-field">
      <TakeFocus takeFocus={s.takeFocus} target="path" selector=".path-row input" />
      <input
        type="text"
        spellcheck={false}
        autocomplete="off"
        aria-label="Folder to scan"
        aria-describedby={s.errorText !== null ? "scan-error" : undefined}
        value={s.scanPath}
        onInput={(e) => field.setText(e.currentTarget.value)}
        onKeyDown={onKey}
        onBlur={() => field.close()}
        {...(s.inWindow
          ? {}
          : {
              role: "combobox",
              "aria-autocomplete": "list",
              "aria-expanded": open,
              "aria-controls": OPTIONS_ID,
              "aria-activedescendant": c && c.active >= 0 ? optionId(c.active) : undefined,
            })}
      />
      {!s.inWindow && (
        <ul
          id={OPTIONS_ID}
          class="folder-options"
          role="listbox"
          aria-label="Folders"
          hidden={!open}
        >
          {c?.names.map((name, i) => (
            <li
              key={c.options[i]}
              id={optionId(i)}
              role="option"
              aria-selected={i === c.active}
              class={i === c.active ? "active" : undefined}
              // The field keeps the focus: a press takes the folder without blurring it.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => field.take(i)}
            >
              {name}/
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** What the scanning screen draws. */
export const SCANNING_STATE = [
  "progress",
  "scanTarget",
  "homePath",
  "platform",
  "scanDisk",
] as const;

export type ScanningProps = Pick<PageState, (typeof SCANNING_STATE)[number]> & {
  scan: { stop(): void };
};

export function Scanning(props: ScanningProps) {
  const s = props;
  const count = groupDigits(s.progress.entries);
  // No bytes yet (the first report, or a scan file being read, which measures none): no figure.
  const measured = s.progress.bytes > 0;
  const found = foundText(s.progress.bytes);
  const bar = measured ? scanBar(s.progress.bytes, s.scanDisk) : null;
  return (
    <main class="welcome">
      <FocusOnShow selector=".stop-btn" />
      <div class="welcome-card scanning">
        {/* With a bar, the bar is the progress a screen reader is told of. */}
        <div
          class="spinner"
          {...(bar
            ? { "aria-hidden": true }
            : {
                role: "progressbar",
                "aria-label": "Scan progress",
                "aria-valuetext": measured
                  ? `${count} items scanned, ${found}`
                  : `${count} items scanned`,
              })}
        />
        <h2>
          {s.scanTarget === null
            ? "Scanning…"
            : `Scanning ${scanTarget(s.scanTarget, s.homePath)}…`}
        </h2>
        <div class="scan-figures">
          <div>
            {/* Read on request, not at every count: it changes many times a second. */}
            <div class="big-count" role="status" aria-live="off" aria-labelledby="scan-count">
              {count}
            </div>
            <p class="sub" id="scan-count">
              items scanned
            </p>
          </div>
          {measured && (
            <div>
              <div class="big-count" role="status" aria-live="off" aria-labelledby="scan-bytes">
                {formatSize(s.progress.bytes)}
              </div>
              <p class="sub" id="scan-bytes">
                found so far
              </p>
            </div>
          )}
        </div>
        {bar && (
          <div class="scan-bar-wrap">
            <div
              class="scan-bar"
              role="progressbar"
              aria-label="Scan progress"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={bar.percent}
              aria-valuetext={`${count} items scanned, ${bar.label}`}
            >
              <div class="scan-bar-fill" style={{ width: `${bar.percent}%` }} />
            </div>
            <p class="scan-bar-label">{bar.label}</p>
          </div>
        )}
        {s.progress.errors > 0 && (
          <p class="hint">{wordsFor(s.platform).skipped(s.progress.errors)}</p>
        )}
        <button type="button" class="stop-btn" onClick={() => props.scan.stop()}>
          Stop scan
        </button>
      </div>
    </main>
  );
}
