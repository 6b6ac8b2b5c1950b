import { render } from "preact";
import { App } from "./App";
import { makeApi } from "./api";
import { inWindow, invoke } from "./bridge";
import { Page, type FlagStorage } from "./page";
import { keepTabInPage } from "./tabRound";
import "./style.css";
import "./compare.css";
import "./start.css";

function localStore(): FlagStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const page = new Page(makeApi(invoke), localStore(), { inWindow: inWindow() });
render(<App page={page} />, document.getElementById("root")!);
if (inWindow()) keepTabInPage(document);
