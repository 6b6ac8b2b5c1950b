// The explore screen: header with breadcrumbs, access banner, disk map and
// legend on the left, item list and detail panel on the right, and the toast.
import { formatSize, legendEntries, tierColor, tierColors, tierLabel } from "../format";
import type { Page } from "../page";
import { cleanButtonLabel, confirmSentence, detailRows, present } from "../panel";
import { crumbs, tildePath } from "../paths";
import type { Explanation, SubNode } from "../types";
import { wordsFor } from "../words";
import { Brand } from "./Logo";
import { Sunburst } from "./Sunburst";

function Header({ page }: { page: Page }) {
  const s = page.state;
  const trail = s.view ? crumbs(s.view.path, s.homePath) : [];
  return (
    <header>
      <Brand />
      <nav class="crumbs">
        {trail.map((c, i) => [
          i > 0 && <span class="crumb-sep">/</span>,
          <button type="button" class="crumb" onClick={() => page.showPath(c.path)}>
            {c.label}
          </button>,
        ])}
      </nav>
      <div class="header-right">
        {s.scanSeconds !== null && (
          <span class="scan-time">scanned in {s.scanSeconds.toFixed(1)}s</span>
        )}
        {s.freedTotal > 0 && <span class="freed-badge">✦ {formatSize(s.freedTotal)} freed</span>}
        <button type="button" onClick={() => page.newScan()}>
          New scan
        </button>
      </div>
    </header>
  );
}

function Legend() {
  return (
    <div class="legend">
      {legendEntries.map(([tier, text]) => (
        <span key={tier}>
          <span class="swatch" style={{ background: tierColors[tier] }} />
          {text}
        </span>
      ))}
    </div>
  );
}

function Row({ page, node, active }: { page: Page; node: SubNode; active: boolean }) {
  return (
    <div
      class={active ? "row active" : "row"}
      onClick={() => page.select(node)}
      onDblClick={() => page.drill(node)}
    >
      <span class="dot" style={{ background: tierColor(node.tier) }} />
      <span class="row-name">
        {node.name}
        {present(node.rule_name) && <span class="row-rule">{node.rule_name}</span>}
      </span>
      <span class="row-size">{formatSize(node.size)}</span>
      {node.is_dir && (
        <button
          type="button"
          class="row-drill"
          title="Drill in"
          onClick={(e) => {
            e.stopPropagation();
            page.drill(node);
          }}
          onDblClick={(e) => e.stopPropagation()}
        >
          ›
        </button>
      )}
    </div>
  );
}

function List({ page, view }: { page: Page; view: SubNode | null }) {
  const selected = page.state.selection?.path;
  return (
    <div class="list">
      {view?.children.map((c) => (
        <Row key={c.path} page={page} node={c} active={c.path === selected} />
      ))}
      {view && view.truncated_count > 0 && (
        <div class="row muted">
          <span class="dot" style={{ background: "transparent" }} />
          <span class="row-name">{String(view.truncated_count)} smaller items</span>
          <span class="row-size">{formatSize(view.truncated_size)}</span>
        </div>
      )}
    </div>
  );
}

function Actions({ page, sel }: { page: Page; sel: Explanation }) {
  const { confirming, cleaning } = page.state;
  return (
    <div class="panel-actions">
      {sel.cleanable && !confirming && (
        <button type="button" class="primary" onClick={() => page.askClean()}>
          {cleanButtonLabel(sel)}
        </button>
      )}
      {sel.cleanable && confirming && (
        <div class="confirm">
          <span>{confirmSentence(sel)}</span>
          <button
            type="button"
            class="primary"
            disabled={cleaning}
            onClick={() => void page.confirmClean()}
          >
            {cleaning ? "Cleaning…" : "Confirm"}
          </button>
          <button type="button" onClick={() => (cleaning ? page.stopClean() : page.cancelClean())}>
            {cleaning ? "Stop" : "Cancel"}
          </button>
        </div>
      )}
      {sel.protected && (
        <span class="protected-note">Protected. Kestrin never one-click cleans this.</span>
      )}
      <button type="button" onClick={() => page.reveal()}>
        {wordsFor(page.state.platform).reveal}
      </button>
    </div>
  );
}

function Panel({ page }: { page: Page }) {
  const sel = page.state.selection;
  if (!sel) {
    return (
      <div class="panel empty">
        Select anything to see what it is, whether it comes back, and how to clean it properly.
      </div>
    );
  }
  const color = tierColor(sel.tier);
  return (
    <div class="panel">
      <div class="panel-head">
        <span class="panel-path">{tildePath(sel.path, page.state.homePath)}</span>
        <span class="badge" style={{ color, borderColor: color }}>
          {tierLabel(sel.tier)}
        </span>
      </div>
      <div class="panel-what">{sel.what}</div>
      <table>
        <tbody>
          {detailRows(sel).map((r) => (
            <tr key={r.label}>
              <td>{r.label}</td>
              <td class={r.cls}>{r.value}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <Actions page={page} sel={sel} />
    </div>
  );
}

export function Explore({ page }: { page: Page }) {
  const s = page.state;
  const access = wordsFor(s.platform).access;
  return (
    <div class="explore">
      <Header page={page} />
      {access && s.fdaGranted === false && (
        <div class="locked-banner">
          <span>{access.lockedBanner}</span>
          <button type="button" onClick={() => page.grantAccess()}>
            Enable
          </button>
        </div>
      )}
      <main>
        <section class="left">
          {s.view && (
            <Sunburst page={page} view={s.view} selectedPath={s.selection?.path ?? null} />
          )}
          <Legend />
        </section>
        <section class="right">
          <List page={page} view={s.view} />
          <Panel page={page} />
        </section>
      </main>
      {s.toastText !== null && <div class="toast">{s.toastText}</div>}
    </div>
  );
}
