// The three centred-card screens: onboarding, welcome and scanning. Each takes the focus
// when it shows: the first thing to do on it, or Stop while scanning.
import { groupDigits } from "../format";
import type { Page } from "../page";
import { scanTarget } from "../paths";
import { wordsFor } from "../words";
import { FocusOnShow } from "./Focus";
import { Brand } from "./Logo";

/** The Full Disk Access setup; where the system has no such permission, the welcome screen. */
export function Onboard({ page }: { page: Page }) {
  const access = wordsFor(page.state.platform).access;
  if (!access) return <Welcome page={page} />;
  return (
    <main class="welcome">
      <FocusOnShow selector=".onboard-actions .primary" />
      <div class="welcome-card">
        <Brand />
        <h1>One-time setup</h1>
        <p class="sub">{access.onboardLead}</p>
        <div class="onboard-actions">
          <button type="button" class="primary" onClick={() => page.grantAccess()}>
            {access.grantButton}
          </button>
          <button type="button" onClick={() => page.skipOnboarding()}>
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

export function Welcome({ page }: { page: Page }) {
  const s = page.state;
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
            void page.scan();
          }}
        >
          <input
            type="text"
            spellcheck={false}
            autocomplete="off"
            aria-label="Folder to scan"
            aria-describedby={s.errorText !== null ? "scan-error" : undefined}
            value={s.scanPath}
            onInput={(e) => page.setScanPath(e.currentTarget.value)}
          />
          <button type="submit" class="primary" disabled={s.starting}>
            Scan
          </button>
        </form>
        {s.errorText !== null && (
          <div class="error" id="scan-error" role="alert">
            {s.errorText}
          </div>
        )}
        {words.readNote !== null && <p class="hint read-note">{words.readNote}</p>}
        {access && s.fdaGranted === true && <p class="fda-ok">{access.granted}</p>}
        {access && s.fdaGranted === false && (
          <>
            <button type="button" class="fda-enable" onClick={() => page.showOnboarding()}>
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

export function Scanning({ page }: { page: Page }) {
  const s = page.state;
  const count = groupDigits(s.progress.entries);
  return (
    <main class="welcome">
      <FocusOnShow selector=".stop-btn" />
      <div class="welcome-card scanning">
        <div
          class="spinner"
          role="progressbar"
          aria-label="Scan progress"
          aria-valuetext={`${count} items scanned`}
        />
        <h2>Scanning {scanTarget(s.scanPath, s.homePath)}…</h2>
        {/* Read on request, not at every count: it changes many times a second. */}
        <div class="big-count" role="status" aria-live="off" aria-labelledby="scan-count">
          {count}
        </div>
        <p class="sub" id="scan-count">
          items scanned
        </p>
        {s.progress.errors > 0 && (
          <p class="hint">{wordsFor(s.platform).skipped(s.progress.errors)}</p>
        )}
        <button type="button" class="stop-btn" onClick={() => page.stopScan()}>
          Stop scan
        </button>
      </div>
    </main>
  );
}
