// The position editor and whole games played from a position set up in it,
// with the mouse and with the keyboard alone, as a person does them in
// headless Chromium against the real server and engine.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, clickPoint, pointOf, tabTo } from './browser-session.js';
import { parseFen } from '../src/xiangqi.js';
import { legalMoves } from '../src/rules.js';

const session = useBrowser({ viewport: { width: 1100, height: 900 } });
const { openPage } = session;

// Red's general on f0 and chariots on a0 and a1, black's general alone on
// d9, red to move: a0d0 gives check, d9e9 is black's one legal reply, and
// a1e1 mates (d9 is on the d0 chariot's file, f9 faces red's general, e8 is
// on the e1 chariot's file). Worked out by hand and held against the rules
// of src/rules.js in a search; the server's verdict checks it in the game.
const MATE_SETUP = '3k5/9/9/9/9/9/9/9/R8/R4K3 w';
const MATE_LINE = ['a0d0', 'd9e9', 'a1e1'];

const fenShown = (page) => page.inputValue('#fen');
const waitFen = (page, want) => page.waitForFunction((w) => document.getElementById('fen').value.startsWith(w), want);
const waitStatus = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent), re.source);
const plies = (page) => page.$$eval('#moves .ply', (els) => els.map((e) => e.dataset.move));
const waitPlies = (page, moves) => page.waitForFunction((want) => [...document.querySelectorAll('#moves .ply')].map((e) => e.dataset.move).join(' ') === want, moves.join(' '));

// A drag with the mouse, from a point of the page to another, in steps.
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
}

async function centreOf(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

const fromPalette = async (page, tool, square) => drag(page, await centreOf(page, `#palette [data-tool="${tool}"]`), await pointOf(page, square));
const onBoard = async (page, from, to) => drag(page, await pointOf(page, from), await pointOf(page, to));

// Pieces placed by clicks: each tool chosen in the palette, then its points.
async function place(page, placements) {
  for (const [tool, points] of placements) {
    await page.click(`#palette [data-tool="${tool}"]`);
    for (const sq of points) await clickPoint(page, sq);
  }
}

// The reason after "FEN refused." or "Position refused.".
const reason = (text) => text.replace(/^(FEN|Position) refused\.\s*/, '');

test('a position set up with the mouse: dragged from the palette, moved, placed by clicks, taken off; refused as the FEN box refuses it; then played to mate', async () => {
  const page = await openPage();
  // What the FEN box says of the two positions the editor is about to be refused.
  const refusals = [
    // The generals face each other: the page's rules say so before the engine.
    ['4k4/9/9/9/9/9/9/9/9/4K4 w', /generals face each other on the e file/],
    // Black's general in check with red to move: the engine's word.
    ['3k5/9/9/9/9/9/9/9/3R5/R4K3 w', /cannot be set up/],
  ];
  const boxSays = [];
  for (const [fen, re] of refusals) {
    await page.fill('#fen', fen);
    await page.click('#set-fen');
    await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('error').textContent), re.source);
    const text = await page.textContent('#error');
    assert.match(text, re);
    boxSays.push(reason(text));
  }
  await page.click('#new');
  await waitStatus(page, /Red to move/);

  await page.click('#edit-open');
  await page.waitForSelector('#editor:not([hidden])');
  // The editor opens on the position shown.
  await waitFen(page, 'rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w');
  assert.match(await page.textContent('#status'), /Setting up a position/);
  await page.click('#edit-empty');
  await waitFen(page, '9/9/9/9/9/9/9/9/9/9 w');
  assert.equal(await page.locator('cg-board piece').count(), 0);
  await fromPalette(page, 'K', 'e0');
  await fromPalette(page, 'k', 'e9');
  await waitFen(page, '4k4/9/9/9/9/9/9/9/9/4K4 w');
  await page.click('#edit-play');
  await page.waitForSelector('#editor-error:not([hidden])');
  assert.equal(reason(await page.textContent('#editor-error')), boxSays[0]);
  // Refused, the editor stays as it was.
  assert.ok(await page.locator('#editor').isVisible());
  assert.equal(await fenShown(page), '4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1');

  // The generals dragged apart on the board, the chariots placed by clicks.
  await onBoard(page, 'e9', 'd9');
  await onBoard(page, 'e0', 'f0');
  await waitFen(page, '3k5/9/9/9/9/9/9/9/9/5K3 w');
  assert.ok(await page.locator('#editor-error').isHidden(), 'a change takes the refusal away');
  await page.click('#palette [data-tool="R"]');
  assert.equal(await page.getAttribute('#palette [data-tool="R"]', 'aria-pressed'), 'true');
  await clickPoint(page, 'a0');
  await clickPoint(page, 'd1');
  await waitFen(page, '3k5/9/9/9/9/9/9/9/3R5/R4K3 w');
  await page.click('#edit-play');
  await page.waitForSelector('#editor-error:not([hidden])');
  assert.equal(reason(await page.textContent('#editor-error')), boxSays[1]);
  // Remove takes the chariot off d1; a black cannon and soldier placed, the
  // cannon taken off with Remove, the soldier dragged off the board.
  await place(page, [['x', ['d1']], ['R', ['a1']], ['c', ['e5']], ['p', ['c6']]]);
  await waitFen(page, '3k5/9/9/2p6/4c4/9/9/9/R8/R4K3 w');
  await place(page, [['x', ['e5']]]);
  await page.click('#palette [data-tool="move"]');
  const away = await centreOf(page, '#edit-play');
  await drag(page, await pointOf(page, 'c6'), { x: away.x, y: away.y + 200 });
  await waitFen(page, `${MATE_SETUP} - - 0 1`);
  // The side to move follows its choice.
  await page.selectOption('#edit-side', 'b');
  await waitFen(page, MATE_SETUP.replace(/w$/, 'b'));
  await page.selectOption('#edit-side', 'w');
  await waitFen(page, MATE_SETUP);

  // Played from there: red's two moves and the engine's one reply, to mate.
  await page.click('#edit-play');
  await waitStatus(page, /Red to move: your move/);
  assert.ok(await page.locator('#editor').isHidden());
  assert.equal(await page.inputValue('#mode'), 'play');
  await clickPoint(page, 'a0');
  await clickPoint(page, 'd0');
  await waitPlies(page, MATE_LINE.slice(0, 2));
  await waitStatus(page, /your move/);
  await clickPoint(page, 'a1');
  await clickPoint(page, 'e1');
  await waitStatus(page, /Black is checkmated: Red wins/);
  assert.deepEqual(await plies(page), MATE_LINE);
  assert.deepEqual(page.errors, []);
});

test('a whole game with the keyboard alone: the position set up from the palette with the board\'s cursor, played to mate', async () => {
  const page = await openPage();
  await page.locator('body').click({ position: { x: 2, y: 2 } });
  await tabTo(page, '#edit-open');
  await page.keyboard.press('Enter');
  await tabTo(page, '#edit-empty');
  await page.keyboard.press('Enter');
  await waitFen(page, '9/9/9/9/9/9/9/9/9/9 w');
  // A piece chosen in the palette, the board reached by Shift+Tab, the
  // cursor led to a point and Enter: the piece stands there.
  const put = async (tool, keys) => {
    await tabTo(page, `#palette [data-tool="${tool}"]`);
    await page.keyboard.press('Enter');
    await tabTo(page, '#board', { back: true });
    for (const key of keys) await page.keyboard.press(key);
    await page.keyboard.press('Enter');
  };
  const times = (key, n) => Array(n).fill(key);
  // The cursor starts on e0.
  await put('K', ['ArrowRight']); // f0
  await put('k', [...times('ArrowLeft', 2), ...times('ArrowUp', 9)]); // d9
  await put('R', [...times('ArrowLeft', 3), ...times('ArrowDown', 9)]); // a0
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter'); // a1
  // A black soldier put on c6, then picked up with "Move pieces" and put on c5.
  await put('p', [...times('ArrowRight', 2), ...times('ArrowUp', 5)]);
  await waitFen(page, '3k5/9/9/2p6/9/9/9/9/R8/R4K3 w');
  await tabTo(page, '#palette [data-tool="move"]');
  await page.keyboard.press('Enter');
  await tabTo(page, '#board', { back: true });
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('#board', 'data-picked'), 'c6');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await waitFen(page, '3k5/9/9/9/2p6/9/9/9/R8/R4K3 w');
  // ... and taken off again with Remove.
  await put('x', []);
  await waitFen(page, MATE_SETUP);
  await tabTo(page, '#edit-play');
  await page.keyboard.press('Enter');
  await waitStatus(page, /Red to move: your move/);

  // a0d0 with the cursor (it stands on c5: two left, five down; three right).
  await tabTo(page, '#board', { back: true });
  for (const key of [...times('ArrowLeft', 2), ...times('ArrowDown', 5), 'Enter', ...times('ArrowRight', 3), 'Enter']) await page.keyboard.press(key);
  await waitPlies(page, MATE_LINE.slice(0, 2));
  await waitStatus(page, /your move/);
  // The mate typed in the move box.
  await tabTo(page, '#move-input');
  await page.keyboard.type('a1e1');
  await page.keyboard.press('Enter');
  await waitStatus(page, /Black is checkmated: Red wins/);
  assert.deepEqual(await plies(page), MATE_LINE);
  assert.deepEqual(page.errors, []);
});

test('Analyse from the editor starts an analysis of the position set up; Cancel leaves the game as it was', async () => {
  const page = await openPage();
  await page.fill('#paste-box', 'h2e2 h9g7');
  await page.click('#load-paste');
  await page.waitForFunction(() => document.querySelectorAll('#moves [data-move]').length === 2);
  await page.click('#edit-open');
  await page.click('#edit-empty');
  await page.click('#edit-cancel');
  await page.waitForSelector('#editor', { state: 'hidden' });
  assert.equal(await page.locator('#moves [data-move]').count(), 2);
  assert.equal(await page.locator('cg-board piece').count(), 32);
  await page.click('#edit-open');
  await page.click('#edit-empty');
  await place(page, [['K', ['f0']], ['k', ['d9']], ['R', ['a0', 'a1']]]);
  await waitFen(page, MATE_SETUP);
  await page.click('#edit-analyse');
  await waitStatus(page, /analysing/);
  assert.equal(await page.inputValue('#mode'), 'analyse');
  assert.equal(await page.locator('#moves [data-move]').count(), 0);
  // The engine's first line starts with a move of the position set up.
  await page.waitForSelector('#pv-lines li');
  assert.ok(legalMoves(parseFen(MATE_SETUP)).includes(await page.getAttribute('#pv-lines li', 'data-first-move')));
  assert.match(await fenShown(page), new RegExp(`^${MATE_SETUP.replace(/\//g, '\\/')}`));
  assert.deepEqual(page.errors, []);
});
