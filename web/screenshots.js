// The pictures of the README and docs/browser.md, taken in headless Chromium
// from a server started here with the engine of build/ (or TAVRIN_ENGINE):
//   node web/screenshots.js [DIR]     (default: web/, beside this file)
// screenshot.png: an analysis with three lines, a variation in the move list;
// clock-screenshot.png: a game on the clock, 5+3; review-screenshot.png: a
// game reviewed, its blunders marked. The engine's lines differ from run to
// run with its speed; everything else is the same each time. The buttons'
// ⏮ and ⏭ need a font that has them (Debian's fonts-symbola).

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { startServer, webDir } from './test/helpers.js';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const out = path.resolve(process.argv[2] || webDir);
const SIZE = { width: 1100, height: 860 };

// The centre of a point of the board, red at the bottom.
async function clickPoint(page, square) {
  const box = await page.locator('#board').boundingBox();
  await page.mouse.click(box.x + (square.charCodeAt(0) - 97 + 0.5) * box.width / 9, box.y + (9 - Number(square[1]) + 0.5) * box.height / 10);
}

const waitStatus = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent), re.source, { timeout: 60000 });

async function freshPage(context, url) {
  const page = await context.newPage();
  await page.goto(`${url}none`);
  await page.evaluate(() => localStorage.clear());
  await page.goto(url);
  await waitStatus(page, /to move/);
  return page;
}

async function analysis(page) {
  await page.selectOption('#mode', 'analyse');
  await page.selectOption('#lines', '3');
  await page.fill('#paste-box', 'h2e2 h9g7 h0g2 i9h9 i0h0 b9c7 b0c2 h7i7 c3c4 b7b5');
  await page.click('#load-paste');
  await page.waitForFunction(() => document.querySelectorAll('#moves [data-move]').length === 10);
  // At move 4 another line than the game's: a variation, the game kept.
  await page.click('#moves [data-ply="6"]');
  await waitStatus(page, /analysing/);
  await clickPoint(page, 'b2');
  await clickPoint(page, 'b6');
  await page.waitForFunction(() => document.querySelectorAll('#moves .variation').length === 1 && document.querySelectorAll('#pv-lines li').length === 3);
  await page.waitForTimeout(4000);
}

async function clock(page) {
  await page.selectOption('#flow-control', '5+3');
  await clickPoint(page, 'h2');
  await clickPoint(page, 'e2');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2, null, { timeout: 60000 });
  await waitStatus(page, /your move/);
  await clickPoint(page, 'h0');
  await clickPoint(page, 'g2');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 4, null, { timeout: 60000 });
  await waitStatus(page, /your move/);
  await page.waitForTimeout(1500);
}

// Red's chariot goes to d6, where black's chariot takes it for nothing.
async function review(page) {
  await page.selectOption('#mode', 'analyse');
  await page.fill('#paste-box', 'a0a1 a9a8 a1d1 a8d8 d1d6 d8d6 h2e2 h9g7 h0g2 i9h9 b0c2 b9c7 b2b6 c6c5');
  await page.click('#load-paste');
  await page.waitForFunction(() => document.querySelectorAll('#moves [data-move]').length === 14);
  await page.selectOption('#review-time', '250');
  await page.click('#review-start');
  await page.waitForFunction(() => /Review done/.test(document.getElementById('review-status').textContent), null, { timeout: 120000 });
  await page.click('#review-next');
  await page.click('#review-next');
  await page.click('#review-next');
  await page.waitForTimeout(3000);
}

const SCENES = [
  ['screenshot.png', analysis, false],
  ['clock-screenshot.png', clock, false],
  ['review-screenshot.png', review, true],
];

async function main() {
  execFileSync(process.execPath, [path.join(webDir, 'build.js')], { stdio: 'ignore' });
  const server = await startServer();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-shots-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: SIZE,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    for (const [name, scene, fullPage] of SCENES) {
      const page = await freshPage(context, server.url);
      await scene(page);
      // The top of the page, whatever a click scrolled to, and no focus ring.
      await page.evaluate(() => { window.scrollTo(0, 0); document.activeElement?.blur(); });
      await page.screenshot({ path: path.join(out, name), fullPage });
      console.log(path.join(out, name));
      await page.close();
    }
  } finally {
    await context.close();
    await server.stop();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
