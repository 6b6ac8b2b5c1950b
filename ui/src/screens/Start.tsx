// The three centred-card screens: onboarding, welcome and scanning.
import { groupDigits } from "../format";
import type { Page } from "../page";
import { scanTarget } from "../paths";
import { wordsFor } from "../words";
import { Brand } from "./Logo";

/** The Full Disk Access setup; where the system has no such permission, the welcome screen. */
export function Onboard({ page }: { page: Page }) {
  const access = wordsFor(page.state.platform).access;
  if (!access) return <Welcome page={page} />;
  return (
    <div class="welcome">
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
    </div>
  );
}

export function Welcome({ page }: { page: Page }) {
  const s = page.state;
  const words = wordsFor(s.platform);
  const access = words.access;
  return (
    <div class="welcome">
      <div class="welcome-card">
        <Brand />
        <h1>
          Find out what's <em>actually</em> eating your disk.
        </h1>
        <p class="sub">
          Scans locally, explains every folder in plain English, and cleans the safe stuff with one
          click. {String(s.rulesLoaded)} rules loaded. {words.nothingLeaves}
        </p>
        <div class="path-row">
          <input
            type="text"
            spellcheck={false}
            value={s.scanPath}
            onInput={(e) => page.setScanPath(e.currentTarget.value)}
          />
          <button type="button" class="primary" onClick={() => void page.scan()}>
            Scan
          </button>
        </div>
        {s.errorText !== null && <div class="error">{s.errorText}</div>}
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
    </div>
  );
}

export function Scanning({ page }: { page: Page }) {
  const s = page.state;
  return (
    <div class="welcome">
      <div class="welcome-card scanning">
        <div class="spinner" />
        <h2>Scanning {scanTarget(s.scanPath, s.homePath)}…</h2>
        <div class="big-count">{groupDigits(s.progress.entries)}</div>
        <p class="sub">items scanned</p>
        {s.progress.errors > 0 && (
          <p class="hint">{wordsFor(s.platform).skipped(s.progress.errors)}</p>
        )}
        <button type="button" class="stop-btn" onClick={() => page.stopScan()}>
          Stop scan
        </button>
      </div>
    </div>
  );
}
