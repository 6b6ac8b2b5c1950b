import { useEffect, useState } from "preact/hooks";
import { announceReady, listen } from "./bridge";
import type { Page } from "./page";
import { Explore } from "./screens/Explore";
import { Onboard, Scanning, Welcome } from "./screens/Start";

/** Wires the page to the back end for as long as it is mounted and shows the current screen. */
export function App({ page }: { page: Page }) {
  const [, setTick] = useState(0);

  useEffect(() => {
    const unsubscribe = page.subscribe(() => setTick((t) => t + 1));
    const release = page.connect(listen);
    // Events sent before this are held back by the back end.
    announceReady();
    page.start();
    const onFocus = () => page.access.recheck();
    window.addEventListener("focus", onFocus);
    // Escape closes the confirmation strip wherever the focus is, even while it moves.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && page.escape()) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("focus", onFocus);
      release();
      unsubscribe();
      page.dispose();
    };
  }, [page]);

  switch (page.state.screen) {
    case "onboard":
      return <Onboard page={page} />;
    case "scanning":
      return <Scanning page={page} />;
    case "explore":
      return <Explore page={page} />;
    default:
      return <Welcome page={page} />;
  }
}
