import { useEffect, useRef, useState } from "preact/hooks";
import { announceReady, listen } from "./bridge";
import { slice, type Page } from "./page";
import { EXPLORE_STATE, Explore } from "./screens/Explore";
import { Help } from "./screens/Help";
import { typing } from "./screens/List";
import { Onboard, SCANNING_STATE, Scanning, WELCOME_STATE, Welcome } from "./screens/Start";
import { isHelpKey, isRescanKey } from "./shortcuts";

/**
 * Wires the page to the back end for as long as it is mounted and shows the current screen,
 * handing it the part of the state it draws and the parts of the page whose calls it makes.
 */
export function App({ page }: { page: Page }) {
  const [, setTick] = useState(0);
  // The help overlay, and the element that had the focus before it opened.
  const [helpOpen, setHelpOpen] = useState(false);
  const helpFrom = useRef<HTMLElement | null>(null);

  useEffect(() => {
    const unsubscribe = page.subscribe(() => setTick((t) => t + 1));
    const release = page.connect(listen);
    // Events sent before this are held back by the back end.
    announceReady();
    page.start();
    // Only on macOS: the one system with the permission it asks about.
    const stopRecheck = page.access.recheckOnFocus((recheck) => {
      window.addEventListener("focus", recheck);
      return () => window.removeEventListener("focus", recheck);
    });
    // Escape closes the confirmation strip wherever the focus is, even while it moves.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && page.escape()) e.preventDefault();
      else if (isHelpKey(e, typing(e.target))) {
        e.preventDefault();
        helpFrom.current = document.activeElement as HTMLElement | null;
        setHelpOpen(true);
      } else if (isRescanKey(e) && page.rescanShown()) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      stopRecheck();
      release();
      unsubscribe();
      page.dispose();
    };
  }, [page]);

  const closeHelp = () => {
    setHelpOpen(false);
    helpFrom.current?.focus();
  };
  return (
    <>
      <Screen page={page} />
      {helpOpen && <Help inWindow={page.state.inWindow} onClose={closeHelp} />}
    </>
  );
}

function Screen({ page }: { page: Page }) {
  const { state, access, field, scan, explore, clean, free, undo, toast, history, volumes } = page;
  const takeFocus = page.focusTaker();
  switch (state.screen) {
    case "scanning":
      return <Scanning {...slice(state, SCANNING_STATE)} scan={scan} />;
    case "explore":
      return (
        <Explore
          {...slice(state, EXPLORE_STATE)}
          scanRoot={page.scanRoot}
          {...{ access, scan, explore, clean, free, undo, toast, history, takeFocus }}
        />
      );
    default: {
      const Start = state.screen === "onboard" ? Onboard : Welcome;
      return (
        <Start
          {...slice(state, WELCOME_STATE)}
          {...{ access, field, scan, history, takeFocus }}
          volumeCalls={volumes}
        />
      );
    }
  }
}
