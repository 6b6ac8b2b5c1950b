// The texts that differ between the systems Kestrin runs on: the name of the file manager, where
// the data stays, what the scan says about folders it could not read, and on macOS everything
// about the Full Disk Access permission. The rest of the page reads the same everywhere.
import { groupDigits } from "./format";
import type { Platform } from "./types";

/** The Full Disk Access texts: onboarding, the welcome lines and the explore banner. */
export interface AccessWords {
  onboardLead: string;
  grantButton: string;
  /** The onboarding hint around the app's name, which shows in bold. */
  switchHint: readonly [before: string, after: string];
  granted: string;
  enableButton: string;
  enableHint: string;
  lockedBanner: string;
}

export interface Words {
  /** The last sentence of the welcome screen's lead. */
  nothingLeaves: string;
  /** The detail panel's button that shows the item in the file manager. */
  reveal: string;
  /** The welcome screen's line on unreadable folders; null where `access` speaks instead. */
  readNote: string | null;
  /** The scanning screen's line once `count` (> 0) locations could not be read. */
  skipped(count: number): string;
  /** null on a system without the permission: its onboarding, lines and banner never show. */
  access: AccessWords | null;
}

export const MACOS_WORDS: Words = {
  nothingLeaves: "Nothing leaves this Mac.",
  reveal: "Show in Finder",
  readNote: null,
  skipped: (count) =>
    `${groupDigits(count)} protected locations skipped. Grant Full Disk Access for a complete scan.`,
  access: {
    onboardLead:
      "Grant Full Disk Access so Kestrin can measure everything — no permission popups, no " +
      "unreadable folders. The scan runs entirely on your Mac. Nothing is ever uploaded.",
    grantButton: "Grant Full Disk Access",
    switchHint: ["Flip the switch next to ", ", then quit & reopen the app."],
    granted: "✓ Full Disk Access granted. Complete scan, no permission popups.",
    enableButton: "Enable Full Disk Access for a complete scan",
    enableHint:
      "No popups either way. Without it, personal folders (Documents, Downloads, Music, " +
      "Pictures…) stay hidden until you enable it.",
    lockedBanner:
      "🔒 Documents, Downloads, Desktop, Music, Pictures & other apps' data are hidden without " +
      "Full Disk Access.",
  },
};

export const LINUX_WORDS: Words = {
  nothingLeaves: "Nothing leaves this computer.",
  reveal: "Show in Files",
  readNote: "Folders your account cannot open are skipped and counted.",
  skipped: (count) => `${groupDigits(count)} ${count === 1 ? "item" : "items"} could not be read.`,
  access: null,
};

/** The words for the system the back end named; Linux until it has answered. */
export function wordsFor(platform: Platform | null): Words {
  return platform === "macos" ? MACOS_WORDS : LINUX_WORDS;
}
