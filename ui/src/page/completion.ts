// The welcome screen's path field: its text, the folders offered under it while a path is typed
// (in a browser), and the desktop's folder chooser (in the window).
import type { Api } from "../api";
import { errorMessage } from "../bridge";
import { completionQuery, matchFolders } from "../paths";
import type { FolderList } from "../types";
import { latest } from "./latest";
import type { Store } from "./store";

/** The subfolders of `folder` whose names begin with `prefix` (all of them for ""). */
interface Listing {
  folder: string;
  prefix: string;
  list: FolderList;
}

export class PathField {
  /** The last listing asked for, so typing within it asks nothing more. */
  private listed: Listing | null = null;
  private readonly listings = latest();

  constructor(
    private readonly store: Store,
    private readonly api: Api,
  ) {}

  /**
   * The field's text changed by typing; in a browser, the folders that fit are offered. An error
   * shown under it, of the text before, goes.
   */
  setText(text: string): void {
    // What an error said was of the path that was there: it goes with it.
    this.store.set({ scanPath: text, errorText: null });
    if (!this.store.state.inWindow) this.complete(text);
  }

  /** Offers the subfolders that fit the typed text; the listing of a folder is asked once. */
  complete(text: string = this.store.state.scanPath): void {
    const query = completionQuery(text);
    const current = this.listings.ask();
    if (query === null) {
      if (this.store.state.completion !== null) this.store.set({ completion: null });
      return;
    }
    const offer = (list: FolderList) => {
      const names = matchFolders(list.folders, query.prefix);
      this.store.set({
        completion:
          names.length === 0
            ? null
            : { names, options: names.map((n) => `${query.folder}${n}/`), active: -1 },
      });
    };
    // A listing holds every name that begins with its prefix, unless it was cut short (a folder
    // of thousands): then the folder is asked again for the names typed.
    const fits = (l: Listing): boolean =>
      l.folder === query.folder &&
      query.prefix.toLowerCase().startsWith(l.prefix.toLowerCase()) &&
      (!l.list.more || l.prefix === query.prefix);
    if (this.listed !== null && fits(this.listed)) {
      offer(this.listed.list);
      return;
    }
    const prefix = this.listed?.folder === query.folder ? query.prefix : "";
    const listing =
      prefix === ""
        ? this.api.listFolders(query.folder)
        : this.api.listFolders(query.folder, prefix);
    listing.then(
      (list) => {
        // Kept even when a later listing was asked for: typing may come back to it.
        const listed = { folder: query.folder, prefix, list };
        this.listed = listed;
        if (!current()) return;
        if (fits(listed)) offer(list);
        else this.complete(text);
      },
      () => {
        // A folder that is not there (yet) offers nothing.
        if (current()) this.store.set({ completion: null });
      },
    );
  }

  /** ↑/↓ in the field: moves through the offers, wrapping; ↓ opens a closed list. */
  move(step: 1 | -1): void {
    const { completion: c, inWindow } = this.store.state;
    if (c === null) {
      if (step === 1 && !inWindow) this.complete();
      return;
    }
    const n = c.options.length;
    const active = c.active < 0 ? (step === 1 ? 0 : n - 1) : (c.active + step + n) % n;
    this.store.set({ completion: { ...c, active } });
  }

  /**
   * Takes an offer (the active one by default) into the field and offers its subfolders; false
   * when there was none to take.
   */
  take(index: number = this.store.state.completion?.active ?? -1): boolean {
    const option = this.store.state.completion?.options[index];
    if (option === undefined) return false;
    this.store.set({ scanPath: option, completion: null, errorText: null });
    this.complete(option);
    return true;
  }

  /** Closes the offers; a listing on its way offers nothing. */
  close(): void {
    this.listings.drop();
    if (this.store.state.completion !== null) this.store.set({ completion: null });
  }

  /** "Choose…": the desktop's folder chooser; a chosen folder goes into the field. */
  async choose(): Promise<void> {
    if (this.store.state.choosing) return;
    this.store.set({ choosing: true });
    try {
      const path = await this.api.pickFolder();
      if (typeof path === "string" && path !== "")
        this.store.set({ scanPath: path, choosing: false, errorText: null }, "path");
      else this.store.set({ choosing: false }, "path");
    } catch (e) {
      this.store.set({ choosing: false, errorText: errorMessage(e) });
    }
  }
}
