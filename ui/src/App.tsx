import { useEffect, useState } from "preact/hooks";
import { announceReady, listen } from "./bridge";
import { slice, type Page } from "./page";
import { EXPLORE_STATE, Explore } from "./screens/Explore";
import { Onboard, SCANNING_STATE, Scanning, WELCOME_STATE, Welcome } from "./screens/Start";

/**
 * Wires the page to the back end for as long as it is mounted and shows the current screen,
 * handing it the part of the state it draws and the parts of the page whose calls it makes.
 */
export function App({ page }: { page: Page }) {
  const [, setTick] = useState(0);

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

  const { state, access, field, scan, explore, clean, free, undo, toast, history } = page;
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
      const Screen = state.screen === "onboard" ? Onboard : Welcome;
      return (
        <Screen {...slice(state, WELCOME_STATE)} {...{ access, field, scan, history, takeFocus }} />
      );
    }
  }
}
