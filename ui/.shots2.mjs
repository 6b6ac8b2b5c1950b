import { chromium } from "playwright-core";
const [url, home, out] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
for (const scheme of ["light", "dark"]) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, colorScheme: scheme });
  await page.goto(url);
  await page.locator(".path-row input").fill(home);
  await page.getByRole("button", { name: "Scan", exact: true }).click();
  await page.locator(".explore").waitFor();
  await page.waitForTimeout(700);
  const row = (name) => page.locator(".list .row", { has: page.locator(".row-name", { hasText: name }) }).first();
  await row("Documents").locator(".row-drill").click();
  await page.waitForTimeout(500);
  await row("notes").locator(".row-drill").click();
  await page.waitForTimeout(500);
  await row("30 files").click();
  await page.waitForTimeout(600);
  await page.screenshot({ path: `${out}/notes-${scheme}.png` });
  await page.getByRole("button", { name: /reclaimable/ }).click();
  await page.waitForTimeout(800);
  await page.screenshot({ path: `${out}/free-${scheme}.png` });
  await page.close();
}
await browser.close();
