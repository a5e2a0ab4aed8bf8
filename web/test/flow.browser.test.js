// The game's flow on the page as a person meets it: clocks that run out,
// resigning, offering a draw, the sound toggle and the tab title.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, clickPoint } from './browser-session.js';

const session = useBrowser({ viewport: { width: 1100, height: 900 } });
const { openPage } = session;


const plies = (page) => page.locator('#moves .ply').count();
const status = (page) => page.locator('#status').textContent();
const waitStatus = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent), re.source);

async function play(page, move) {
  const n = await plies(page);
  await clickPoint(page, move.slice(0, 2));
  await clickPoint(page, move.slice(2, 4));
  await page.waitForFunction((k) => document.querySelectorAll('#moves .ply').length > k, n);
  await waitStatus(page, /to move|wins|Draw/);
}

async function customClock(page, text) {
  await page.selectOption('#flow-control', 'custom');
  await page.fill('#flow-custom', text);
  await page.press('#flow-custom', 'Enter');
  await page.waitForFunction(() => !document.getElementById('flow-clocks').hidden);
}

const clockMs = (page, side) => page.$eval(`#clock-${side}`, (el) => Number(el.dataset.ms));
const movable = (page) => page.evaluate(() => document.querySelectorAll('cg-board square.move-dest').length);

// The clocks start at the first move: as red the person moves, the engine
// answers with a small share of its twelve seconds and then red's clock runs
// out; as black (three seconds a side) the engine opens and then black's
// clock runs out.
test('a flag fall ends the game for the side whose time is up', async (t) => {
  for (const [side, text] of [['red', /^Red's time is up: Black wins\.$/], ['black', /^Black's time is up: Red wins\.$/]]) {
    await t.test(`the person plays ${side}`, async () => {
      const page = await openPage();
      await customClock(page, side === 'red' ? '0.2+0' : '0.05+0');
      await page.selectOption('#side', side);
      if (side === 'red') await play(page, 'h2e2');
      await waitStatus(page, /time is up/);
      assert.match(await status(page), text);
      assert.equal(await page.locator('#status').getAttribute('data-result'), 'flag');
      await page.waitForFunction(() => document.body.dataset.lastSound === 'end');
      assert.equal(await clockMs(page, side), 0);
      assert.ok(await clockMs(page, side === 'red' ? 'black' : 'red') > 0);
      // The game is over: the person cannot move, the engine does not.
      const n = await plies(page);
      assert.equal(n, side === 'red' ? 2 : 1);
      assert.equal(await page.locator('#flow-resign').isDisabled(), true);
      await clickPoint(page, side === 'red' ? 'b2' : 'h7');
      assert.equal(await movable(page), 0);
      assert.equal(await page.title(), 'Game over · Tavrin');
      // The ending is kept with the game.
      await page.reload();
      await waitStatus(page, /time is up/);
      assert.match(await status(page), text);
      assert.deepEqual(page.errors, []);
    });
  }
});

// The engine's own limit is ten seconds a move and its clock six seconds: it
// keeps its time only if its search is told the clock's times.
test('on a clock the engine plays within its time, not by the engine limit', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'movetime:10000');
  await customClock(page, '0.1+2');
  await play(page, 'h2e2');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2);
  await waitStatus(page, /your move/);
  const black = await clockMs(page, 'black');
  assert.ok(black > 0 && black < 6000 + 2000, `black's clock ${black}`);
  assert.doesNotMatch(await status(page), /time is up/);
  // Red's clock got its increment and now runs; black's stands still.
  assert.equal(await page.locator('#clock-red').getAttribute('class'), 'clock running');
  // The clocks are kept with the game over a reload: the stopped one exactly.
  await page.reload();
  await waitStatus(page, /your move/);
  assert.equal(await clockMs(page, 'black'), black);
  assert.equal(await page.inputValue('#flow-control'), 'custom');
  assert.equal(await page.inputValue('#flow-custom'), '0.1+2');
  assert.deepEqual(page.errors, []);
});

// Undo is allowed on the clock: both clocks keep their times, and the side
// to move after it (the person) goes on using its own.
test('undo in a clock game keeps both clocks as they were, the side to move on its own time', async () => {
  const page = await openPage();
  await page.selectOption('#flow-control', '10+5');
  await play(page, 'h2e2');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2);
  await waitStatus(page, /your move/);
  const black = await clockMs(page, 'black');
  await page.click('#undo');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 0);
  await waitStatus(page, /Red to move/);
  assert.equal(await clockMs(page, 'black'), black);
  assert.equal(await page.locator('#clock-red').getAttribute('class'), 'clock running');
  const red = await clockMs(page, 'red');
  // Ten minutes, plus the first move's increment, less what red used since:
  // not the base again.
  assert.ok(red !== 600000 && red <= 605000, `red's clock ${red}`);
  await play(page, 'b2e2');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2);
  await waitStatus(page, /your move/);
  assert.equal(await page.locator('#clock-red').getAttribute('class'), 'clock running');
  assert.ok(await clockMs(page, 'black') < black + 5000);
  assert.deepEqual(page.errors, []);
});

test('resigning ends the game with the other side winning, whoever is to move', async (t) => {
  for (const side of ['red', 'black']) {
    await t.test(`the person plays ${side}`, async () => {
      const page = await openPage();
      await page.selectOption('#side', side);
      if (side === 'black') await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 1);
      await waitStatus(page, /your move/);
      // One click only asks.
      await page.click('#flow-resign');
      await page.waitForFunction(() => /again/.test(document.getElementById('flow-resign').textContent));
      assert.equal(await page.locator('#status').getAttribute('data-result'), '');
      await page.click('#flow-resign');
      const text = side === 'red' ? 'Red resigns: Black wins.' : 'Black resigns: Red wins.';
      await waitStatus(page, new RegExp(text));
      assert.equal(await page.locator('#status').getAttribute('data-result'), 'resign');
      assert.equal(await movable(page), 0);
      await clickPoint(page, side === 'red' ? 'h2' : 'h7');
      assert.equal(await movable(page), 0);
      // A new game is playable again.
      await page.click('#new');
      await page.waitForFunction(() => document.getElementById('status').dataset.result === '');
      assert.equal(await page.locator('#flow-resign').isDisabled(), false);
      assert.deepEqual(page.errors, []);
    });
  }
});

test('resigning while the engine thinks stops its search: its move never comes', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'movetime:5000');
  await play(page, 'h2e2');
  await waitStatus(page, /engine is thinking/);
  await page.click('#flow-resign');
  await page.click('#flow-resign');
  await waitStatus(page, /^Red resigns: Black wins\.$/);
  // The search is over once Stop has nothing to stop; a move it had found
  // would be on the list by then.
  await page.waitForFunction(() => document.getElementById('stop').disabled);
  assert.equal(await plies(page), 1);
  assert.deepEqual(page.errors, []);
});

// Red without its chariots, horses and cannons against the whole black army.
const LOST = 'rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/9/9/2BAKAB2 w - - 0 1';

test('a draw offer is taken in an equal position and refused in a lost one', async (t) => {
  await t.test('the start position', async () => {
    const page = await openPage();
    await page.click('#flow-draw');
    await waitStatus(page, /Draw agreed/);
    assert.equal(await page.locator('#status').getAttribute('data-result'), 'draw');
    assert.equal(await movable(page), 0);
    assert.equal(await plies(page), 0);
    assert.deepEqual(page.errors, []);
  });
  await t.test('red a chariot, horse and cannon pair down', async () => {
    const page = await openPage();
    await page.fill('#fen', LOST);
    await page.click('#set-fen');
    await page.waitForFunction(() => document.querySelectorAll('cg-board piece').length === 26);
    await waitStatus(page, /your move/);
    await page.click('#flow-draw');
    await page.waitForFunction(() => /declines the draw/.test(document.getElementById('note').textContent));
    assert.equal(await page.locator('#status').getAttribute('data-result'), '');
    assert.match(await status(page), /Red to move: your move/);
    // The game goes on: the person still moves.
    await play(page, 'e3e4');
    assert.deepEqual(page.errors, []);
  });
});

test('sounds are attempted for moves only while the sound is on', async () => {
  const page = await openPage();
  const sounds = () => page.evaluate(() => Number(document.body.dataset.sounds || 0));
  assert.equal(await page.getAttribute('#flow-mute', 'aria-pressed'), 'false');
  await page.selectOption('#mode', 'analyse');
  // The cannon takes the horse: a capture; then a quiet black move.
  await play(page, 'h2h9');
  await page.waitForFunction(() => document.body.dataset.sounds === '1');
  assert.equal(await page.evaluate(() => document.body.dataset.lastSound), 'capture');
  await page.click('#flow-mute');
  assert.equal(await page.getAttribute('#flow-mute', 'aria-pressed'), 'true');
  await play(page, 'i9h9');
  await play(page, 'b2e2');
  assert.equal(await sounds(), 1);
  // The toggle is kept over a reload, and turned on again it sounds.
  await page.reload();
  await waitStatus(page, /to move/);
  assert.equal(await page.getAttribute('#flow-mute', 'aria-pressed'), 'true');
  await page.click('#flow-mute');
  // The page counts its sounds afresh, and the game found on opening makes none.
  assert.equal(await sounds(), 0);
  assert.equal(await page.getAttribute('#flow-mute', 'aria-pressed'), 'false');
  // A new position makes no sound; the chariot's check does.
  await page.fill('#fen', '4k4/9/9/9/9/9/9/9/R8/3K5 w - - 0 1');
  await page.click('#set-fen');
  await page.waitForFunction(() => document.querySelectorAll('cg-board piece').length === 3);
  await waitStatus(page, /Red to move/);
  await play(page, 'a1e1');
  await page.waitForFunction(() => document.body.dataset.lastSound === 'check');
  assert.equal(await sounds(), 1);
  assert.deepEqual(page.errors, []);
});

test('the tab title names the side to move', async () => {
  const page = await openPage();
  assert.equal(await page.title(), 'Red to move · Tavrin');
  await page.selectOption('#mode', 'analyse');
  await play(page, 'h2e2');
  await page.waitForFunction(() => document.title === 'Black to move · Tavrin');
  await page.click('#undo');
  await page.waitForFunction(() => document.title === 'Red to move · Tavrin');
  assert.deepEqual(page.errors, []);
});
