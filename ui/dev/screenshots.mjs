// Dev-only: drives Debian's Chromium through the screens against the mock
// back end and writes PNGs (light and dark) for a person to look at.
//
//   npm run build && node dev/screenshots.mjs [out-dir]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { startMock } from "./mock-server.mjs";

const out = process.argv[2] ?? "/tmp/kestrin-shots";
mkdirSync(out, { recursive: true });
const mock = await startMock();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});

async function session(scheme, token) {
  const context = await browser.newContext({
    viewport: { width: 1100, height: 760 },
    colorScheme: scheme,
  });
  const page = await context.newPage();
  page.on("pageerror", (e) => console.error(`[${scheme}] page error:`, e.message));
  page.on(
    "console",
    (m) => m.type() === "error" && console.error(`[${scheme}] console:`, m.text()),
  );
  await page.goto(`${mock.url}#token=${token}`);
  return {
    context,
    page,
    shot: (name) => page.screenshot({ path: join(out, `${name}-${scheme}.png`) }),
  };
}

for (const scheme of ["light", "dark"]) {
  {
    const { context, page, shot } = await session(scheme, "os=macos,fda=0");
    await page.getByText("One-time setup").waitFor();
    await shot("onboard");
    await page.getByText("Skip for now").click();
    await page.getByText("Enable Full Disk Access for a complete scan").waitFor();
    await page.locator("input").fill("/nowhere");
    await page.getByText("Scan", { exact: true }).click();
    await page.locator(".error").waitFor();
    await shot("welcome-nofda-error");
    await page.locator(".fda-enable").hover();
    await page.waitForTimeout(300);
    await shot("welcome-nofda-hover");
    await page.locator("input").fill("/home/ada");
    await page.getByText("Scan", { exact: true }).click();
    await page.locator(".locked-banner").waitFor({ timeout: 10000 });
    await page.waitForTimeout(200);
    await shot("explore-nofda");
    await context.close();
  }
  const { context, page, shot } = await session(scheme, "scan=4000,errors=1234");
  await page.getByText(/99 rules loaded/).waitFor();
  await shot("welcome");
  await page.getByText("Scan", { exact: true }).click();
  await page.waitForTimeout(1200);
  await shot("scanning");
  await page.locator(".explore").waitFor({ timeout: 10000 });
  await page.waitForTimeout(300);
  await shot("explore");
  const box = await page.locator("canvas").boundingBox();
  // A point in the inner ring, a little clockwise of twelve o'clock.
  const r = Math.min(box.width, box.height) / 2 - 8;
  await page.mouse.move(
    box.x + box.width / 2 + 0.55 * r * Math.sin(0.4),
    box.y + box.height / 2 - 0.55 * r * Math.cos(0.4),
  );
  await page.waitForTimeout(100);
  await shot("explore-hover");
  await page.locator(".row", { hasText: ".npm" }).click();
  await page.locator(".panel-path").waitFor();
  await shot("explore-selected");
  await page.getByText(/Clean safely/).click();
  await shot("explore-confirm");
  await page.getByText("Confirm", { exact: true }).click();
  await page.getByRole("button", { name: "Stop" }).waitFor();
  await shot("explore-cleaning");
  await page.locator(".toast").waitFor();
  await page.waitForTimeout(200);
  await shot("explore-cleaned");
  await page.locator(".row", { hasText: "Documents" }).click();
  await page.locator(".protected-note").waitFor();
  await shot("explore-protected");
  await page.locator(".row", { hasText: "Projects" }).dblclick();
  await page.locator(".crumb", { hasText: "Projects" }).waitFor();
  await page.waitForTimeout(200);
  await shot("explore-drilled");
  await page.locator(".row", { hasText: "vendor" }).locator(".row-drill").click();
  await page.locator(".row.muted").scrollIntoViewIfNeeded();
  await page.waitForTimeout(200);
  await shot("explore-truncated");
  await context.close();
  if (scheme === "light") {
    const zoom = await browser.newContext({
      viewport: { width: 1100, height: 760 },
      deviceScaleFactor: 4,
    });
    const p = await zoom.newPage();
    await p.goto(`${mock.url}#token=os=linux`);
    await p.getByText(/99 rules loaded/).waitFor();
    await p.locator(".brand").screenshot({ path: join(out, "brand-zoom.png") });
    await zoom.close();
  }
}

await browser.close();
await mock.close();
console.log(`screenshots in ${out}`);
