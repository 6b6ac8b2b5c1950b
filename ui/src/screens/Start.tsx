// The three centred-card screens: onboarding, welcome and scanning.
import { groupDigits } from "../format";
import type { Page } from "../page";
import { scanTarget } from "../paths";
import { Brand } from "./Logo";

export function Onboard({ page }: { page: Page }) {
  return (
    <div class="welcome">
      <div class="welcome-card">
        <Brand />
        <h1>One-time setup</h1>
        <p class="sub">
          Grant Full Disk Access so Kestrin can measure everything — no permission popups, no
          unreadable folders. The scan runs entirely on your Mac. Nothing is ever uploaded.
        </p>
        <div class="onboard-actions">
          <button type="button" class="primary" onClick={() => page.grantAccess()}>
            Grant Full Disk Access
          </button>
          <button type="button" onClick={() => page.skipOnboarding()}>
            Skip for now
          </button>
        </div>
        <p class="hint">
          Flip the switch next to <b>Kestrin</b>, then quit &amp; reopen the app.
        </p>
      </div>
    </div>
  );
}

export function Welcome({ page }: { page: Page }) {
  const s = page.state;
  return (
    <div class="welcome">
      <div class="welcome-card">
        <Brand />
        <h1>
          Find out what's <em>actually</em> eating your disk.
        </h1>
        <p class="sub">
          Scans locally, explains every folder in plain English, and cleans the safe stuff with one
          click. {String(s.rulesLoaded)} rules loaded. Nothing leaves this Mac.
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
        {s.fdaGranted === true && (
          <p class="fda-ok">✓ Full Disk Access granted. Complete scan, no permission popups.</p>
        )}
        {s.fdaGranted === false && (
          <>
            <button type="button" class="fda-enable" onClick={() => page.showOnboarding()}>
              Enable Full Disk Access for a complete scan <span class="fda-arrow">→</span>
            </button>
            <p class="hint">
              No popups either way. Without it, personal folders (Documents, Downloads, Music,
              Pictures…) stay hidden until you enable it.
            </p>
          </>
        )}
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
          <p class="hint">
            {groupDigits(s.progress.errors)} protected locations skipped. Grant Full Disk Access for
            a complete scan.
          </p>
        )}
        <button type="button" class="stop-btn" onClick={() => page.stopScan()}>
          Stop scan
        </button>
      </div>
    </div>
  );
}
