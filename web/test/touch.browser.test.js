// A phone: a screen 390 pixels wide, touched. Whole games played by taps
// alone (the page's buttons tapped, the board's points tapped), as a person
// holds a phone, in headless Chromium against the real server and engine.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, tapPoint } from './browser-session.js';

const PHONE = { width: 390, height: 844 };
const session = useBrowser({ viewport: PHONE, touch: true });
const { openPage } = session;

const tap = (page, selector) => page.locator(selector).tap();
const waitStatus = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent), re.source);
const plies = (page) => page.$$eval('#moves .ply', (els) => els.map((e) => e.dataset.move));
const waitPlies = (page, n) => page.waitForFunction((k) => document.querySelectorAll('#moves .ply').length === k, n);
const waitFen = (page, want) => page.waitForFunction((w) => document.getElementById('fen').value.startsWith(w), want);

// A move by two taps; the list then shows `plies` moves.
async function tapMove(page, move, plies) {
  await tapPoint(page, move.slice(0, 2));
  await tapPoint(page, move.slice(2, 4));
  await waitPlies(page, plies);
}

// Nothing on the page is wider than the phone.
const width = (page) => page.evaluate(() => document.documentElement.scrollWidth);

test('a whole game by taps on a phone: a position set up from the palette, played to mate against the engine', async () => {
  const page = await openPage();
  assert.equal(await page.evaluate(() => matchMedia('(pointer: coarse)').matches && navigator.maxTouchPoints > 0), true, 'a touch screen');
  await tap(page, '#edit-open');
  await page.waitForSelector('#editor:not([hidden])');
  assert.ok(await width(page) <= PHONE.width, `the editor fits the phone: ${await width(page)}px`);
  await tap(page, '#edit-empty');
  await waitFen(page, '9/9/9/9/9/9/9/9/9/9 w');
  // Red's general f0, chariots a0 and a1, black's general d9 (see
  // editor.browser.test.js: a0d0+, d9e9 forced, a1e1 mate).
  for (const [tool, points] of [['K', ['f0']], ['k', ['d9']], ['R', ['a0', 'a1']]]) {
    await tap(page, `#palette [data-tool="${tool}"]`);
    for (const sq of points) await tapPoint(page, sq);
  }
  await waitFen(page, '3k5/9/9/9/9/9/9/9/R8/R4K3 w');
  await tap(page, '#edit-play');
  await waitStatus(page, /Red to move: your move/);
  await tapMove(page, 'a0d0', 2);
  await waitStatus(page, /your move/);
  await tapMove(page, 'a1e1', 3);
  await waitStatus(page, /Black is checkmated: Red wins/);
  assert.deepEqual(await plies(page), ['a0d0', 'd9e9', 'a1e1']);
  assert.deepEqual(page.errors, []);
});

test('a whole game by taps on a phone from the start: moves tapped, the engine answering, looked back at with the buttons under the board, ended by resigning', async () => {
  const page = await openPage();
  // Red's cannon to the centre, then its horse out: each answered.
  await tapMove(page, 'h2e2', 2);
  await waitStatus(page, /your move/);
  await tapMove(page, 'h0g2', 4);
  await waitStatus(page, /your move/);
  // ◀ and ⏭ under the board, tapped.
  await tap(page, '#nav-back');
  await waitPlies(page, 3);
  await tap(page, '#nav-last');
  await waitPlies(page, 4);
  // Resign asks once more, then ends the game.
  await tap(page, '#flow-resign');
  await tap(page, '#flow-resign');
  await waitStatus(page, /Red resigns: Black wins/);
  assert.ok(await width(page) <= PHONE.width, `nothing wider than the phone: ${await width(page)}px`);
  assert.deepEqual(page.errors, []);
});
