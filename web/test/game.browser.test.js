// The game as a person keeps and plays it: variations that never lose the
// main line, moving without a mouse, clocks that are fair, records that
// say how the game ended, and the page's messages. Everything here is done
// with clicks, keys, typing and downloads.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fixtureMoves, WAIT_MS } from './helpers.js';
import { useBrowser, clickPoint } from './browser-session.js';
import { START_FEN, positionsAlong } from '../src/xiangqi.js';
import { legalMoves } from '../src/rules.js';

const session = useBrowser({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
const { openPage } = session;
let scratch;
before(() => { scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-game-')); });
after(() => { if (scratch) fs.rmSync(scratch, { recursive: true, force: true }); });

const status = (page) => page.locator('#status').textContent();
const waitStatus = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent), re.source);
// The line shown (the moves up to the position on the board) and every move
// of the list with its line.
const shownLine = (page) => page.$$eval('#moves .ply', (els) => els.map((e) => e.dataset.move));
const listed = (page) => page.$$eval('#moves [data-path]', (els) => els.map((e) => e.dataset.path));
const clockMs = (page, side) => page.$eval(`#clock-${side}`, (el) => Number(el.dataset.ms));

async function waitShown(page, moves) {
  try {
    await page.waitForFunction((want) => [...document.querySelectorAll('#moves .ply')].map((e) => e.dataset.move).join(' ') === want
      && /to move|looking back/.test(document.getElementById('status').textContent), moves.join(' '));
  } catch (err) {
    // What the page showed instead, for the one who reads the failure.
    const seen = await page.evaluate(() => [[...document.querySelectorAll('#moves .ply')].map((e) => e.dataset.move).join(' '), document.getElementById('status').textContent]);
    throw new Error(`${err.message}: wanted "${moves.join(' ')}", the page showed "${seen[0]}" with the status "${seen[1]}"`);
  }
}

async function paste(page, text) {
  await page.fill('#paste-box', text);
  await page.click('#load-paste');
}

async function clickMove(page, move) {
  await clickPoint(page, move.slice(0, 2));
  await clickPoint(page, move.slice(2, 4));
}

async function savePgn(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-pgn')]);
  const file = path.join(scratch, `game-${Date.now()}.pgn`);
  await download.saveAs(file);
  return fs.readFileSync(file, 'utf8');
}

// Every prefix of a line, as the list names the moves.
const prefixes = (line) => line.map((_, i) => line.slice(0, i + 1).join(' '));

test('a move tried in a loaded game starts a variation: the main line stays, over undo, a reload and a saved record', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  const game = fixtureMoves('match-game.pgn').slice(0, 82);
  await paste(page, game.join(' '));
  await waitShown(page, []);
  // Move 10 (the tenth ply) clicked, then another move than the game's 11th.
  await page.click('#moves [data-path="' + game.slice(0, 10).join(' ') + '"]');
  await waitShown(page, game.slice(0, 10));
  const before = positionsAlong(START_FEN, game.slice(0, 10))[10];
  const tried = legalMoves(before).find((m) => m !== game[10] && m.slice(0, 2) !== game[10].slice(0, 2));
  await clickMove(page, tried);
  const line = [...game.slice(0, 10), tried];
  await waitShown(page, line);
  const all = await listed(page);
  for (const p of prefixes(game)) assert.ok(all.includes(p), `main line move ${p.split(' ').length} kept`);
  assert.ok(all.includes(line.join(' ')), 'the tried move is listed');
  assert.equal(await page.locator(`#moves .variation [data-path="${line.join(' ')}"]`).count(), 1, 'in a variation');
  // Undo goes back to move 10; the way on is still the game's.
  await page.click('#undo');
  await waitShown(page, game.slice(0, 10));
  await page.keyboard.press('End');
  await waitShown(page, line);
  await page.click('#moves [data-path="' + game.join(' ') + '"]');
  await waitShown(page, game);
  // Kept over a reload.
  await page.reload();
  await waitShown(page, game);
  assert.deepEqual((await listed(page)).sort(), [...all].sort());
  // Saved with its variation, and read back the same.
  const pgn = await savePgn(page);
  assert.match(pgn, /\(/);
  await page.click('#new');
  await waitShown(page, []);
  await paste(page, pgn);
  await waitShown(page, []);
  assert.deepEqual((await listed(page)).sort(), [...all].sort());
  // The variation promoted becomes the main line; deleted, it is gone.
  await page.click(`#moves [data-path="${line.join(' ')}"]`);
  await waitShown(page, line);
  await page.click('#var-promote');
  await page.waitForFunction((p) => !document.querySelector(`#moves .variation [data-path="${p}"]`), line.join(' '));
  assert.equal(await page.locator(`#moves .variation [data-path="${game.slice(0, 11).join(' ')}"]`).count(), 1);
  await page.click(`#moves [data-path="${game.slice(0, 12).join(' ')}"]`);
  await waitShown(page, game.slice(0, 12));
  await page.click('#var-delete');
  await waitShown(page, game.slice(0, 10));
  const left = await listed(page);
  assert.ok(!left.some((p) => p.startsWith(game.slice(0, 11).join(' '))), 'the old main line went with its variation');
  assert.equal(left.length, 11);
  assert.deepEqual(page.errors, []);
});

test('a game played with the keyboard alone: Tab to the board, arrows and Enter, a typed move, the move list', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  // Tab leads to the board.
  await page.locator('body').click({ position: { x: 2, y: 2 } });
  let reached = false;
  for (let i = 0; i < 60 && !reached; i++) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement === document.getElementById('board'));
  }
  assert.ok(reached, 'the board takes the focus by Tab');
  // The cursor starts on red's general (e0); the cannon on h2 is three
  // points right and two up, its move to e2 three points left.
  await page.waitForFunction(() => document.getElementById('board').dataset.cursor === 'e0');
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowUp', 'ArrowUp']) await page.keyboard.press(key);
  assert.equal(await page.getAttribute('#board', 'data-cursor'), 'h2');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('#board', 'data-picked'), 'h2');
  for (const key of ['ArrowLeft', 'ArrowLeft', 'ArrowLeft']) await page.keyboard.press(key);
  await page.keyboard.press('Enter');
  await waitShown(page, ['h2e2']);
  // Moves typed in each notation, black's too.
  const typed = [['H9-G7', 'h9g7'], ['马二进三', 'h0g2'], ['R9.8', 'i9h9'], ['i0h0', 'i0h0']];
  const line = ['h2e2'];
  for (const [text, move] of typed) {
    await page.fill('#move-input', text);
    await page.press('#move-input', 'Enter');
    line.push(move);
    await waitShown(page, line);
  }
  // A move that is not legal is refused in words and nothing moves.
  await page.fill('#move-input', 'h2e9');
  await page.press('#move-input', 'Enter');
  await page.waitForSelector('#move-error:not([hidden])');
  assert.match(await page.textContent('#move-error'), /not a legal move/);
  assert.deepEqual(await shownLine(page), line);
  // The move list takes the focus and the arrows lead through the game.
  await page.focus('#moves');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await waitShown(page, line.slice(0, 3));
  await page.keyboard.press('Home');
  await waitShown(page, []);
  assert.deepEqual(page.errors, []);
});

// The list is drawn anew at each report of an analysis: a press held while
// the engine reports still goes to the move pressed.
test('a move of the list pressed while the engine reports goes there', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  const game = ['h2e2', 'h9g7', 'h0g2', 'i9h9', 'i0h0', 'b9c7'];
  await paste(page, game.join(' '));
  await waitShown(page, []);
  await page.waitForSelector('#pv-lines li');
  // Read at once: the list may be drawn anew between two calls.
  const [b, stats] = await page.evaluate((path) => [document.querySelector(`#moves [data-path="${path}"]`).getBoundingClientRect().toJSON(),
    document.getElementById('search-stats').textContent], game.slice(0, 4).join(' '));
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
  await page.mouse.down();
  // Held until the engine has reported (and the page been drawn) again.
  await page.waitForFunction((old) => document.getElementById('search-stats').textContent !== old, stats);
  await page.mouse.up();
  await waitShown(page, game.slice(0, 4));
  assert.deepEqual(page.errors, []);
});

test('the ⏮ ◀ ▶ ⏭ buttons sit right under the board on a phone-width screen and lead through the game', async () => {
  const page = await openPage({ width: 390, height: 844 });
  await page.selectOption('#mode', 'analyse');
  const line = ['h2e2', 'h9g7', 'h0g2'];
  await paste(page, line.join(' '));
  await waitShown(page, []);
  const board = await page.locator('#board').boundingBox();
  for (const id of ['nav-first', 'nav-back', 'nav-forward', 'nav-last']) {
    const b = await page.locator(`#${id}`).boundingBox();
    assert.ok(b.y >= board.y + board.height && b.y - (board.y + board.height) < 60, `${id} under the board: ${JSON.stringify([board, b])}`);
    assert.ok(b.x + b.width <= 390, `${id} on the screen`);
  }
  await page.click('#nav-last');
  await waitShown(page, line);
  await page.click('#nav-back');
  await waitShown(page, line.slice(0, 2));
  await page.click('#nav-first');
  await waitShown(page, []);
  await page.click('#nav-forward');
  await waitShown(page, line.slice(0, 1));
  assert.deepEqual(page.errors, []);
});

test('the saved record carries the result and how the game ended', async (t) => {
  await t.test('resigned', async () => {
    const page = await openPage();
    await waitStatus(page, /your move/);
    await page.click('#flow-resign');
    await page.click('#flow-resign');
    await waitStatus(page, /resigns/);
    const pgn = await savePgn(page);
    assert.match(pgn, /^\[Result "0-1"\]$/m);
    assert.match(pgn, /^\[Termination "resignation"\]$/m);
    assert.match(pgn, / 0-1\n$/);
  });
  await t.test('a draw agreed', async () => {
    const page = await openPage();
    await page.click('#flow-draw');
    await waitStatus(page, /Draw agreed/);
    const pgn = await savePgn(page);
    assert.match(pgn, /^\[Result "1\/2-1\/2"\]$/m);
    assert.match(pgn, /^\[Termination "draw agreed"\]$/m);
  });
  await t.test('a flag fall', async () => {
    const page = await openPage();
    await page.selectOption('#flow-control', 'custom');
    await page.fill('#flow-custom', '0.05+0');
    await page.press('#flow-custom', 'Enter');
    await page.selectOption('#side', 'black');
    await waitStatus(page, /time is up/);
    const pgn = await savePgn(page);
    assert.match(pgn, /^\[Result "1-0"\]$/m);
    assert.match(pgn, /^\[Termination "time forfeit"\]$/m);
  });
});

test('looking back stops neither the player\'s clock nor the engine\'s search', async () => {
  const page = await openPage();
  await page.selectOption('#flow-control', 'custom');
  await page.fill('#flow-custom', '1+0');
  await page.press('#flow-custom', 'Enter');
  await clickMove(page, 'h2e2');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2);
  await waitStatus(page, /your move/);
  const reply = (await listed(page)).at(-1).split(' ')[1];
  // Red's own turn: looking back, red's time goes on.
  await page.keyboard.press('ArrowLeft');
  await waitStatus(page, /looking back/);
  const red = await clockMs(page, 'red');
  await page.waitForTimeout(1500);
  assert.ok(await clockMs(page, 'red') <= red - 1000, 'red\'s clock runs while red looks back');
  assert.equal(await page.getAttribute('#clock-red', 'class'), 'clock running');
  assert.doesNotMatch(await status(page), /your move/);
  await page.keyboard.press('End');
  await waitShown(page, ['h2e2', reply]);
  // The engine's turn: looking back, its move still comes.
  await clickMove(page, 'h0g2');
  await waitShown(page, ['h2e2', reply, 'h0g2']);
  await page.keyboard.press('Home');
  await page.waitForFunction(() => document.querySelectorAll('#moves [data-path]').length === 4, null, { timeout: 2 * WAIT_MS });
  assert.deepEqual(await shownLine(page), []);
  await page.keyboard.press('End');
  await waitStatus(page, /your move/);
  assert.deepEqual(page.errors, []);
});

test('a reload while looking back in the engine\'s turn: the engine still makes its move', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'movetime:5000');
  await clickMove(page, 'h2e2');
  await waitStatus(page, /engine is thinking/);
  await page.keyboard.press('Home');
  await waitStatus(page, /looking back/);
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('#moves [data-path]').length === 2, null, { timeout: 2 * WAIT_MS });
  assert.deepEqual(await shownLine(page), []);
  assert.deepEqual(page.errors, []);
});

// Black to move at the end of a loaded game, the person playing red: the
// engine waits while the person looks through it, and plays on once the
// person has gone to its end.
test('a loaded game is looked through without the engine playing on at its end, until the person goes there', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'movetime:100');
  const game = ['h2e2', 'h9g7', 'h0g2'];
  await paste(page, game.join(' '));
  await waitStatus(page, /plays on once you are at the end/);
  // Ten moves' time of the engine, and no move of it.
  await page.waitForTimeout(1000);
  assert.deepEqual(await listed(page), prefixes(game));
  assert.equal(await page.evaluate(() => document.body.dataset.engine), 'idle');
  await page.keyboard.press('ArrowRight');
  await waitShown(page, game.slice(0, 1));
  await page.waitForTimeout(300);
  assert.equal((await listed(page)).length, 3);
  // Also over a reload while looking.
  await page.reload();
  await waitStatus(page, /plays on once you are at the end/);
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 4);
  assert.deepEqual((await shownLine(page)).slice(0, 3), game);
  assert.deepEqual(page.errors, []);
});

// The engine's limit is ten seconds a move; a clock of six seconds chosen
// while it thinks must reach its search, which then ends well before ten.
test('a clock chosen while the engine thinks is given to its search', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'movetime:10000');
  await page.selectOption('#side', 'black');
  await waitStatus(page, /engine is thinking/);
  await page.selectOption('#flow-control', 'custom');
  const chosen = Date.now();
  await page.fill('#flow-custom', '0.1+2');
  await page.press('#flow-custom', 'Enter');
  await waitStatus(page, /your move|time is up/);
  assert.match(await status(page), /Black to move: your move/);
  assert.ok(Date.now() - chosen < 8000, `the engine moved ${Date.now() - chosen} ms after the clock was chosen`);
  assert.deepEqual(page.errors, []);
});

test('clocks: none shows none, and a chosen clock waits for the first move, also over a reload', async () => {
  const page = await openPage();
  await page.selectOption('#flow-control', '5+3');
  assert.ok(await page.locator('#flow-clocks').isVisible());
  await page.waitForTimeout(1200);
  assert.equal(await clockMs(page, 'red'), 300000);
  assert.equal(await page.locator('#flow-clocks .running').count(), 0);
  await page.reload();
  await waitStatus(page, /your move/);
  await page.waitForTimeout(1200);
  assert.equal(await clockMs(page, 'red'), 300000);
  await page.selectOption('#flow-control', '');
  assert.ok(await page.locator('#flow-clocks').isHidden(), 'no clock on the page');
  assert.deepEqual(page.errors, []);
});

test('a rule score in an engine line is the line\'s expectation, apart from the line, not a verdict', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  await page.fill('#fen', '3k5/R8/9/9/9/9/9/9/9/4K4 w');
  await page.click('#set-fen');
  await waitStatus(page, /Red to move/);
  const line = ['a8a9', 'd9d8', 'a9a8'];
  for (let i = 0; i < line.length; i++) {
    await clickMove(page, line[i]);
    await waitShown(page, line.slice(0, i + 1));
  }
  await page.waitForFunction(() => /rule/.test(document.querySelector('#pv-lines li .score')?.textContent || ''));
  const li = await page.locator('#pv-lines li').first().textContent();
  assert.doesNotMatch(li, /^(Red|Black) wins/, li);
  assert.match(li, /rule [a-i]\d[a-i]\d/, 'the score apart from the line');
  assert.doesNotMatch(await page.textContent('#search-stats'), /rule \(red's view\)/);
  assert.doesNotMatch(await status(page), /wins|loses/);
});

test('review: marks keep each move number beside its move, buttons step through them, the graph takes clicks', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  const game = ['a0a1', 'a9a8', 'a1d1', 'a8d8', 'd1d6', 'd8d6', 'h2e2', 'h9g7'];
  await paste(page, game.join(' '));
  await waitShown(page, []);
  await page.selectOption('#review-time', '100');
  await page.click('#review-start');
  await page.waitForFunction(() => /Review done/.test(document.getElementById('review-status').textContent), null, { timeout: 5 * WAIT_MS });
  await page.waitForSelector('#moves .rv-better');
  const rows = await page.$$eval('#moves .row-moves', (els) => els.map((row) => {
    const no = row.querySelector('.no').getBoundingClientRect();
    const first = row.querySelector('[data-path]').getBoundingClientRect();
    return [no.top, first.top, row.textContent];
  }));
  assert.equal(rows.length, 4);
  for (const [no, move, text] of rows) assert.ok(Math.abs(no - move) < 4, `number beside its move: ${text}`);
  // "mistake ▶" and "◀ mistake" step through the marked moves, the chariot
  // given away among them; a click on the graph goes to its ply.
  const marks = await page.$$eval('#moves [data-kind]', (els) => els.map((e) => Number(e.dataset.ply)).sort((a, b) => a - b));
  assert.ok(marks.includes(5), `${marks}`);
  for (const ply of marks) {
    await page.click('#review-next');
    await waitShown(page, game.slice(0, ply));
  }
  assert.ok(await page.locator('#review-next').isDisabled());
  for (const ply of marks.slice(0, -1).reverse()) {
    await page.click('#review-prev');
    await waitShown(page, game.slice(0, ply));
  }
  for (const ply of [6, 0, 8]) {
    // Read and clicked at once: the graph is drawn anew as the engine reports.
    const dot = await page.evaluate((k) => {
      const r = document.querySelector(`#graph circle[data-ply="${k}"]`).getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    }, ply);
    await page.mouse.click(dot.x, dot.y);
    await waitShown(page, game.slice(0, ply));
  }
  // New game: the last game's review goes.
  await page.click('#new');
  await waitShown(page, []);
  assert.equal(await page.textContent('#review-summary'), '');
  assert.equal(await page.textContent('#review-status'), '');
});

test('a fourth engine death in a minute: only the error is said, and the dead engine\'s lines go', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  for (let i = 0; i < 4; i++) {
    await page.waitForSelector('#pv-lines li');
    const pid = Number(await page.evaluate(() => document.body.dataset.enginePid));
    process.kill(pid, 'SIGKILL');
    if (i < 3) await page.waitForFunction((old) => Number(document.body.dataset.enginePid) !== old, pid);
  }
  await page.waitForFunction(() => /not started again/.test(document.getElementById('error').textContent));
  assert.ok(await page.locator('#note').isHidden(), await page.textContent('#note'));
  assert.equal(await page.locator('#pv-lines li').count(), 0);
  assert.equal(await page.locator('svg.cg-shapes line').count(), 0);
});

// What the page's messages say, each empty when hidden.
const messages = (page) => page.evaluate(() => Object.fromEntries(['error', 'note', 'move-error', 'load-error', 'game-info', 'review-status', 'review-summary']
  .map((id) => { const el = document.getElementById(id); return [id, el.hidden ? '' : el.textContent]; })
  .concat([['game-pick', document.getElementById('game-pick').hidden ? '' : 'shown']])));

// A button clicked, and the messages read in the same task: what its own
// drawing shows, before any answer of the server can draw the page again.
const clickShows = (page, id) => page.evaluate((button) => {
  document.getElementById(button).click();
  return Object.fromEntries(['error', 'note', 'move-error', 'load-error', 'game-info', 'review-status', 'review-summary', 'game-pick']
    .map((id) => { const el = document.getElementById(id); return [id, el.hidden ? '' : el.textContent]; }));
}, id);
const newGameShows = (page) => clickShows(page, 'new');

const TWO_GAMES = '[Event "one"]\n[Red "Ann"]\n\n1. h2e2 h9g7 *\n\n[Event "two"]\n\n1. b2e2 b9c7 *\n';

test('old messages go with the action that makes them stale', async (t) => {
  const stale = (shows, ids) => ids.filter((id) => shows[id]).map((id) => `${id}: ${shows[id]}`);
  // Each: what puts the messages up, the action, the messages it must clear.
  const cases = [
    {
      name: 'a file of two games, then New game: its players, its list and its note',
      setup: async (page) => {
        await paste(page, TWO_GAMES);
        await page.waitForSelector('#game-pick:not([hidden])');
      },
      act: newGameShows,
      gone: ['note', 'game-info', 'game-pick'],
    },
    {
      name: 'a file that does not read and a refused FEN, then New game: the load error and the error',
      setup: async (page) => {
        await paste(page, '1. h2e2 h2e2');
        await page.waitForSelector('#load-error:not([hidden])');
        await page.fill('#fen', '9/9/9/9/9/9/9/9/9/9 w');
        await page.click('#set-fen');
        await page.waitForSelector('#error:not([hidden])');
      },
      act: newGameShows,
      gone: ['load-error', 'error'],
    },
    {
      name: 'a refused FEN, then another FEN set: the refusal goes as the new one is sent',
      setup: async (page) => {
        await page.fill('#fen', '9/9/9/9/9/9/9/9/9/9 w');
        await page.click('#set-fen');
        await page.waitForSelector('#error:not([hidden])');
      },
      act: async (page) => {
        await page.fill('#fen', '3k5/9/9/9/9/9/9/9/9/5K3 w');
        return clickShows(page, 'set-fen');
      },
      gone: ['error'],
    },
    {
      name: 'a move refused in the move box, then New game',
      setup: async (page) => {
        await page.fill('#move-input', 'h2e9');
        await page.press('#move-input', 'Enter');
        await page.waitForSelector('#move-error:not([hidden])');
      },
      act: newGameShows,
      gone: ['move-error'],
    },
    {
      name: 'a move refused in the move box, then a move made on the board',
      setup: async (page) => {
        await page.selectOption('#mode', 'analyse');
        await page.fill('#move-input', 'h2e9');
        await page.press('#move-input', 'Enter');
        await page.waitForSelector('#move-error:not([hidden])');
      },
      act: async (page) => {
        await clickMove(page, 'h2e2');
        await waitShown(page, ['h2e2']);
        return messages(page);
      },
      gone: ['move-error'],
    },
    {
      name: 'a file of two games, then its second game picked: the note that the first is shown',
      setup: async (page) => {
        await paste(page, TWO_GAMES);
        await page.waitForSelector('#game-pick:not([hidden])');
      },
      act: async (page) => {
        await page.selectOption('#game-pick', '1');
        await page.waitForFunction(() => document.querySelector('#moves [data-move]')?.dataset.move === 'b2e2');
        return messages(page);
      },
      gone: ['note'],
    },
    {
      name: 'a game reviewed, then a FEN set: the review\'s status and summary',
      setup: async (page) => {
        await page.selectOption('#mode', 'analyse');
        await paste(page, 'h2e2 h9g7');
        await waitShown(page, []);
        await page.selectOption('#review-time', '100');
        await page.click('#review-start');
        await page.waitForFunction(() => /Review done/.test(document.getElementById('review-status').textContent));
      },
      act: async (page) => {
        await page.fill('#fen', '3k5/9/9/9/9/9/9/9/9/4K4 w');
        await page.click('#set-fen');
        await page.waitForFunction(() => document.querySelectorAll('cg-board piece').length === 2);
        return messages(page);
      },
      gone: ['review-status', 'review-summary'],
    },
    {
      name: 'a file of two games, then a file that does not read: the note on the file before',
      setup: async (page) => {
        await paste(page, TWO_GAMES);
        await page.waitForFunction(() => /more than one game/.test(document.getElementById('note').textContent));
      },
      act: async (page) => {
        await paste(page, '1. h2e2 h2e2');
        await page.waitForSelector('#load-error:not([hidden])');
        return messages(page);
      },
      gone: ['note'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPage();
      await c.setup(page);
      const before = await messages(page);
      // The messages were there to go.
      assert.deepEqual(stale(before, c.gone).length, c.gone.length, JSON.stringify(before));
      assert.deepEqual(stale(await c.act(page), c.gone), []);
      assert.deepEqual(page.errors, []);
    });
  }
});

test('each tab keeps its own game over a reload; a new tab starts from the last one saved', async () => {
  const x = await openPage();
  await x.selectOption('#mode', 'analyse');
  await clickMove(x, 'h2e2');
  await waitShown(x, ['h2e2']);
  const y = await session.context.newPage();
  const z = await session.context.newPage();
  try {
    await y.goto(session.server.url);
    // A new tab: the last game kept.
    await waitShown(y, ['h2e2']);
    await y.click('#new');
    await waitShown(y, []);
    await clickMove(y, 'b2e2');
    await waitShown(y, ['b2e2']);
    await z.goto(session.server.url);
    await waitShown(z, ['b2e2']);
    await x.reload();
    await waitShown(x, ['h2e2']);
    await y.reload();
    await waitShown(y, ['b2e2']);
  } finally {
    await y.close();
    await z.close();
  }
});

test('"Copy moves" gives a text that loads back, with the moves ahead', async () => {
  const page = await openPage();
  await session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.server.url.replace(/\/$/, '') });
  await page.selectOption('#mode', 'analyse');
  const line = ['h2e2', 'h9g7', 'h0g2', 'i9h9'];
  for (let i = 0; i < line.length; i++) {
    await clickMove(page, line[i]);
    await waitShown(page, line.slice(0, i + 1));
  }
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await waitShown(page, line.slice(0, 2));
  await page.evaluate(() => navigator.clipboard.writeText(''));
  await page.click('#copy-moves');
  await page.waitForFunction(async () => (await navigator.clipboard.readText()) !== '');
  const text = await page.evaluate(() => navigator.clipboard.readText());
  await page.click('#new');
  await waitShown(page, []);
  await paste(page, text);
  await page.waitForFunction(() => document.querySelectorAll('#moves [data-path]').length === 4);
  await page.keyboard.press('End');
  await waitShown(page, line);
  assert.ok(await page.locator('#load-error').isHidden(), await page.textContent('#load-error'));
});

test('small manners', async (t) => {
  await t.test('Hint is off once the game has ended', async () => {
    const page = await openPage();
    await page.click('#flow-resign');
    await page.click('#flow-resign');
    await waitStatus(page, /resigns/);
    assert.ok(await page.locator('#hint').isDisabled());
  });
  await t.test('a FEN with runs of blanks between its fields', async () => {
    const page = await openPage();
    await page.fill('#fen', '3k5/9/9/9/9/9/9/9/9/4K4   w  -  -  0 1');
    await page.click('#set-fen');
    await page.waitForFunction(() => document.querySelectorAll('cg-board piece').length === 2);
    assert.ok(await page.locator('#error').isHidden(), await page.textContent('#error'));
  });
  await t.test('the arrow keys lead through the game after a drop-down was used', async () => {
    const page = await openPage();
    await page.selectOption('#mode', 'analyse');
    await paste(page, 'h2e2 h9g7');
    await waitShown(page, []);
    await page.focus('#lines');
    await page.keyboard.press('ArrowRight');
    await waitShown(page, ['h2e2']);
  });
});

test('records: a file of several games offers a list, the players show above the moves, WXF moves are read', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), 'fixtures');
  const file = path.join(scratch, 'two-games.pgn');
  fs.writeFileSync(file, fs.readFileSync(path.join(fixtures, 'match-game.pgn'), 'utf8') + '\n' + fs.readFileSync(path.join(fixtures, 'setup-game.pgn'), 'utf8'));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#load-file')]);
  await chooser.setFiles(file);
  await page.waitForSelector('#game-pick:not([hidden])');
  assert.match(await page.textContent('#game-info'), /^a – b, tavrin-tool match, 1-0$/);
  const options = await page.$$eval('#game-pick option', (els) => els.map((e) => e.textContent));
  assert.deepEqual(options, ['1. a – b, tavrin-tool match, 1-0', '2. a – b, tavrin-tool match, 1/2-1/2']);
  await page.selectOption('#game-pick', '1');
  const second = fixtureMoves('setup-game.pgn');
  await page.waitForFunction((n) => document.querySelectorAll('#moves [data-path]').length === n, second.length);
  assert.deepEqual((await listed(page)).sort(), prefixes(second).sort());
  assert.match(await page.textContent('#game-info'), /1\/2-1\/2$/);
  // WXF: the cannon to the centre, the horses out.
  await paste(page, '1. C2.5 H8+7 2. H2+3');
  await page.waitForFunction(() => document.querySelectorAll('#moves [data-path]').length === 3);
  assert.deepEqual(await listed(page), prefixes(['h2e2', 'h9g7', 'h0g2']));
  assert.ok(await page.locator('#game-pick').isHidden());
  assert.ok(await page.locator('#game-info').isHidden());
  assert.deepEqual(page.errors, []);
});
