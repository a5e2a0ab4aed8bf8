// Game records, game review and the display options, as a person uses them
// in headless Chromium against the real server and engine.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { webDir, WAIT_MS, waitFor, fixtureMoves } from './helpers.js';
import { useBrowser } from './browser-session.js';

const fixtures = path.join(webDir, 'test', 'fixtures');

const session = useBrowser({ acceptDownloads: true });
const { openPage } = session;
let scratch;

before(() => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-records-'));
});

after(() => {
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

function fixtureFen(name) {
  return /\[FEN "([^"]+)"\]/.exec(fs.readFileSync(path.join(fixtures, name), 'utf8'))[1];
}

// What the page shows of its game: the whole move list (played and ahead),
// the FEN field, the graph and the kept game.
async function shown(page) {
  return page.evaluate(() => ({
    moves: [...document.querySelectorAll('#moves [data-move]')].map((e) => e.dataset.move),
    ahead: document.querySelectorAll('#moves .ahead').length,
    fen: document.getElementById('fen').value,
    graph: document.getElementById('graph').innerHTML,
    kept: localStorage.getItem('tavrin-board'),
  }));
}

async function pasteAndLoad(page, text) {
  await page.fill('#paste-box', text);
  await page.click('#load-paste');
}

async function loadFile(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#load-file')]);
  await chooser.setFiles(file);
}

async function savePgn(page, notation) {
  await page.selectOption('#pgn-notation', notation);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-pgn')]);
  const file = path.join(scratch, `${notation}-${Date.now()}.pgn`);
  await download.saveAs(file);
  return file;
}

// A move made as a person does: a click on the piece, then on its target
// (red at the bottom).
async function clickMove(page, from, to) {
  const box = await page.locator('#board').boundingBox();
  const at = (sq) => [box.x + (sq.charCodeAt(0) - 97 + 0.5) * box.width / 9, box.y + (9 - Number(sq[1]) + 0.5) * box.height / 10];
  await page.mouse.click(...at(from));
  await page.mouse.click(...at(to));
}

// The list shows the game and the server has answered for the position shown
// (the status no longer says it is checking or connecting; a game loaded may
// have ended, and then says so).
async function waitForGame(page, moves) {
  await page.waitForFunction((want) => [...document.querySelectorAll('#moves [data-move]')].map((e) => e.dataset.move).join(' ') === want
    && !/^(Connecting|Checking)|connection to the server/.test(document.getElementById('status').textContent), moves.join(' '));
}

test('a 60-ply game goes out as PGN (ICCS and Chinese) and comes back with the same moves and start', async () => {
  const page = await openPage();
  const moves = fixtureMoves('match-game.pgn').slice(0, 60);
  assert.equal(moves.length, 60);
  // A plain list of coordinate moves is a game too.
  await pasteAndLoad(page, moves.join(' '));
  await waitForGame(page, moves);
  // The moves as text, in either notation, read back as the same game.
  await session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.server.url.replace(/\/$/, '') });
  for (const notation of ['iccs', 'chinese']) {
    await page.selectOption('#pgn-notation', notation);
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await page.click('#copy-text');
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) !== '');
    const text = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(text.split('\n').length, 30);
    if (notation === 'iccs') assert.deepEqual(text.split(/\s+/).filter((w) => !/^\d+\.$/.test(w)), moves);
    else assert.match(text, /^1\. 炮二平五 马８进７\n2\. 马二进三 车９平８\n/);
    await page.click('#new');
    await waitForGame(page, []);
    await pasteAndLoad(page, text);
    await waitForGame(page, moves);
  }
  for (const notation of ['iccs', 'chinese']) {
    const file = await savePgn(page, notation);
    const text = fs.readFileSync(file, 'utf8');
    if (notation === 'iccs') {
      assert.match(text, /^1\. H2-E2 H9-G7 2\. H0-G2 I9-H9/m);
      assert.equal(text.match(/\b[A-I][0-9]-[A-I][0-9]\b/g).length, 60);
    } else {
      assert.match(text, /^1\. 炮二平五 马８进７ 2\. 马二进三 车９平８/m);
      assert.doesNotMatch(text, /\b[A-I][0-9]-[A-I][0-9]\b/);
    }
    assert.doesNotMatch(text, /\[FEN /, 'the initial position needs no FEN tag');
    await page.click('#new');
    await waitForGame(page, []);
    await loadFile(page, file);
    await waitForGame(page, moves);
  }

  // A game from a set-up position keeps its start through the round trip.
  const setup = fixtureMoves('setup-game.pgn');
  const fen = fixtureFen('setup-game.pgn');
  await loadFile(page, path.join(fixtures, 'setup-game.pgn'));
  await waitForGame(page, setup);
  assert.equal((await shown(page)).fen.split(' ').slice(0, 2).join(' '), fen.split(' ').slice(0, 2).join(' '));
  const file = await savePgn(page, 'iccs');
  assert.match(fs.readFileSync(file, 'utf8'), new RegExp(`\\[FEN "${fen.split(' ')[0]}`));
  await page.click('#new');
  await waitForGame(page, []);
  await loadFile(page, file);
  await waitForGame(page, setup);
  assert.equal((await shown(page)).fen.split(' ').slice(0, 2).join(' '), fen.split(' ').slice(0, 2).join(' '));

  // A file's tags go out again with its game, and not with the next game.
  await loadFile(page, path.join(fixtures, 'match-game.pgn'));
  await waitForGame(page, fixtureMoves('match-game.pgn'));
  assert.match(fs.readFileSync(await savePgn(page, 'iccs'), 'utf8'), /^\[Red "a"\]$/m);
  await page.click('#new');
  await waitForGame(page, []);
  // A new game played on the board; the engine answers the cannon.
  await clickMove(page, 'h2', 'e2');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2, null, { timeout: 2 * WAIT_MS });
  assert.match(fs.readFileSync(await savePgn(page, 'iccs'), 'utf8'), /^\[Red "\?"\]$/m);
  assert.deepEqual(page.errors, []);
});

// The 12 moves loaded, then two turns on (two plies each in play), so that the
// game has moves played and moves ahead.
async function loadTwoTurnsOn(page, moves) {
  await pasteAndLoad(page, moves.join(' '));
  await waitForGame(page, moves);
  await page.click('#redo');
  await page.click('#redo');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ahead').length === 8
    && /to move/.test(document.getElementById('status').textContent));
}

test('a file that cannot be read is refused with its line and reason, and the game stays as it was', async () => {
  const page = await openPage();
  const moves = fixtureMoves('match-game.pgn').slice(0, 12);
  await loadTwoTurnsOn(page, moves);
  const before = await shown(page);
  const cases = [
    // Black's chariot cannot jump over its horse: line 3 holds the bad move.
    { text: '[Event "broken"]\n\n1. h2e2 h9g7 2. h0g2 i9g9\n', line: 3, reason: /not a legal move/ },
    { text: '1. h2e2 h9g7\n2. h0g2 {a comment never closed\n3. b0c2\n', line: 2, reason: /never closed/ },
    { text: '[FEN "9/9/9/9/9/9/9/9/9/9 w - - 0 1"]\n1. h2e2\n', line: 1, reason: /FEN/ },
  ];
  for (const c of cases) {
    const file = path.join(scratch, `broken-${c.line}.pgn`);
    fs.writeFileSync(file, c.text);
    await loadFile(page, file);
    await page.waitForFunction(() => !document.getElementById('load-error').hidden);
    const message = await page.textContent('#load-error');
    assert.match(message, new RegExp(`^line ${c.line}: `));
    assert.match(message, c.reason);
    assert.deepEqual(await shown(page), before);
    // The same refused as pasted text.
    await page.click('#new');
    await page.waitForFunction(() => document.querySelectorAll('#moves [data-move]').length === 0);
    await pasteAndLoad(page, c.text);
    await page.waitForFunction((l) => document.getElementById('load-error').textContent.startsWith(`line ${l}:`), c.line);
    assert.equal((await shown(page)).moves.length, 0);
    await loadTwoTurnsOn(page, moves);
  }
  assert.deepEqual(page.errors, []);
});

// Red's chariot goes to d6, where black's chariot on d8 takes it for nothing.
const BLUNDER_GAME = ['a0a1', 'a9a8', 'a1d1', 'a8d8', 'd1d6', 'd8d6', 'h2e2', 'h9g7', 'h0g2', 'i9h9'];

// The blunder game loaded in analysis and shown at its end.
async function openBlunderGame() {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  await pasteAndLoad(page, BLUNDER_GAME.join(' '));
  await waitForGame(page, BLUNDER_GAME);
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 10);
  return page;
}

test('a review marks the chariot given away as a blunder with a better move, counts it and draws every ply', async () => {
  const page = await openBlunderGame();
  await page.selectOption('#review-time', '250');
  await page.click('#review-start');
  await page.waitForFunction(() => /Review done/.test(document.getElementById('review-status').textContent), null, { timeout: 5 * WAIT_MS });
  const r = await page.evaluate(() => ({
    blunder: (() => {
      const el = document.querySelector('#moves [data-ply="5"]');
      return { kind: el.dataset.kind, better: el.querySelector('.rv-better')?.dataset.better, text: el.textContent };
    })(),
    marked: [...document.querySelectorAll('#moves [data-kind="blunder"]')].map((e) => Number(e.dataset.ply)),
    red: { ...document.querySelector('.rv-side[data-side="red"]').dataset },
    black: { ...document.querySelector('.rv-side[data-side="black"]').dataset },
    points: [...document.querySelectorAll('#graph circle.pt')].map((c) => Number(c.dataset.ply)),
    progress: [document.getElementById('review-progress').value, document.getElementById('review-progress').max],
  }));
  assert.equal(r.blunder.kind, 'blunder', JSON.stringify(r));
  assert.match(r.blunder.better, /^[a-i][0-9][a-i][0-9]$/);
  assert.notEqual(r.blunder.better, 'd1d6');
  assert.match(r.blunder.text, /\?\?/);
  assert.match(r.blunder.text, /better /);
  // The summary counts what the list marks, side by side (red moves on odd plies).
  assert.equal(Number(r.red.blunder), r.marked.filter((p) => p % 2 === 1).length);
  assert.equal(Number(r.black.blunder), r.marked.filter((p) => p % 2 === 0).length);
  assert.ok(Number(r.red.blunder) >= 1);
  assert.deepEqual(r.points, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.deepEqual(r.progress, [11, 11]);
  // After the review the engine analyses the position shown again.
  await page.waitForFunction(() => document.querySelectorAll('#pv-lines li').length > 0
    && /analysing/.test(document.getElementById('status').textContent));
  assert.deepEqual(page.errors, []);
});

test('moves clicked while a review runs: the review goes on to the end with a score for every position', async () => {
  const page = await openBlunderGame();
  await page.selectOption('#review-time', '1000');
  await page.click('#review-start');
  // The person looks at other moves while the engine is on the first positions.
  for (const ply of [3, 1, 10]) {
    await page.waitForFunction(() => /Reviewing/.test(document.getElementById('review-status').textContent));
    await page.click(`#moves [data-ply="${ply}"]`);
  }
  await page.waitForFunction(() => /Review done/.test(document.getElementById('review-status').textContent), null, { timeout: 5 * WAIT_MS });
  const points = await page.evaluate(() => [...document.querySelectorAll('#graph circle.pt')].map((c) => Number(c.dataset.ply)));
  assert.deepEqual(points, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.equal(await page.getAttribute('#moves [data-ply="5"]', 'data-kind'), 'blunder');
  assert.deepEqual(page.errors, []);
});

test('a review stopped half way ends cleanly, and the engine then plays', async () => {
  const page = await openPage();
  await pasteAndLoad(page, BLUNDER_GAME.slice(0, 6).join(' '));
  await waitForGame(page, BLUNDER_GAME.slice(0, 6));
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 6);
  await page.selectOption('#review-time', '3000');
  await page.click('#review-start');
  await page.waitForFunction(() => /Reviewing/.test(document.getElementById('review-status').textContent));
  await page.click('#review-stop');
  await page.waitForFunction(() => /Review stopped/.test(document.getElementById('review-status').textContent));
  assert.equal(await page.isDisabled('#review-stop'), true);
  assert.equal(await page.isDisabled('#review-start'), false);
  // Red to move, the person plays red: a move, and the engine answers it.
  const status = await page.textContent('#status');
  assert.match(status, /Red to move: your move/);
  await clickMove(page, 'h2', 'e2');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 8, null, { timeout: 2 * WAIT_MS });
  assert.deepEqual(page.errors, []);
});

test('the labels follow the notation, black glyphs switch, and a phone shows the lists under the board', async () => {
  const page = await openPage();
  const labels = () => page.evaluate(() => ({
    top: document.getElementById('files-top').textContent,
    bottom: document.getElementById('files-bottom').textContent,
    ranks: document.getElementById('ranks').textContent,
    ranksShown: document.getElementById('ranks').getBoundingClientRect().height > 0,
    first: document.querySelector('#moves [data-move]')?.firstChild.textContent,
  }));
  await pasteAndLoad(page, 'h2e2 h9g7');
  await waitForGame(page, ['h2e2', 'h9g7']);
  let l = await labels();
  assert.equal(l.bottom, '九八七六五四三二一');
  assert.equal(l.top, '１２３４５６７８９');
  assert.equal(l.ranksShown, false);
  assert.equal(l.first, '炮二平五');
  await page.selectOption('#notation', 'iccs');
  l = await labels();
  assert.equal(l.bottom, 'abcdefghi');
  assert.equal(l.top, 'abcdefghi');
  assert.equal(l.ranks, '9876543210');
  assert.equal(l.ranksShown, true);
  assert.equal(l.first, 'h2e2');
  // The rank labels sit beside the board's ranks: 0 by red's back rank.
  const rows = await page.evaluate(() => {
    const b = document.getElementById('board').getBoundingClientRect();
    const spans = [...document.getElementById('ranks').children].map((s) => s.getBoundingClientRect());
    return { board: [b.top, b.bottom, b.left], first: spans[0], last: spans[9] };
  });
  assert.ok(rows.first.top >= rows.board[0] - 1 && rows.first.bottom <= rows.board[0] + (rows.board[1] - rows.board[0]) / 10 + 1);
  assert.ok(rows.last.bottom <= rows.board[1] + 1 && rows.last.top >= rows.board[1] - (rows.board[1] - rows.board[0]) / 10 - 1);
  assert.ok(rows.first.right <= rows.board[2] + 1, 'the labels stand left of the board');
  await page.click('#flip');
  l = await labels();
  assert.equal(l.bottom, 'ihgfedcba');
  assert.equal(l.ranks, '0123456789');
  await page.selectOption('#notation', 'chinese');
  l = await labels();
  assert.equal(l.bottom, '１２３４５６７８９'.split('').reverse().join(''));
  // Red's numbers, now above the board, still count from red's right: read from
  // black's side they run the other way.
  assert.equal(l.top, '九八七六五四三二一'.split('').reverse().join(''));
  assert.equal(l.ranksShown, false);

  // Black's chariot, horse, cannon and general in either set of glyphs.
  const glyph = (role) => page.evaluate((r) => {
    const el = document.querySelector(`cg-board piece.black.${r}-piece`);
    const url = getComputedStyle(el).backgroundImage;
    return decodeURIComponent(url).match(/<text[^>]*>([^<]+)<\/text>/)[1];
  }, role);
  const simplified = { r: '车', n: '马', c: '炮', k: '将' };
  const traditional = { r: '車', n: '馬', c: '砲', k: '將' };
  for (const [role, char] of Object.entries(simplified)) assert.equal(await glyph(role), char);
  await page.selectOption('#glyphs', 'traditional');
  for (const [role, char] of Object.entries(traditional)) assert.equal(await glyph(role), char);
  // Red's pieces keep theirs.
  assert.equal(await page.evaluate(() => decodeURIComponent(getComputedStyle(document.querySelector('cg-board piece.white.r-piece')).backgroundImage).match(/<text[^>]*>([^<]+)<\/text>/)[1]), '车');
  // The choice is kept over a reload.
  await page.reload();
  await page.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
  assert.equal(await glyph('r'), '車');

  const boxes = () => page.evaluate(() => {
    const r = (el) => el.getBoundingClientRect().toJSON();
    return {
      board: r(document.getElementById('board')),
      left: r(document.getElementById('left')),
      thinking: r(document.getElementById('thinking')),
      moves: r(document.getElementById('moves')),
      controls: r(document.getElementById('controls')),
    };
  });
  // A wide window: the lists beside the board.
  let b = await boxes();
  assert.ok(b.thinking.left >= b.board.right, JSON.stringify(b));
  await page.selectOption('#notation', 'iccs');
  // A phone: board, then the engine line and the moves, then the controls.
  await page.setViewportSize({ width: 390, height: 844 });
  await waitFor(async () => (await boxes()).thinking.top > (await boxes()).board.bottom, 'the panel under the board');
  b = await boxes();
  assert.ok(b.thinking.top >= b.left.bottom, JSON.stringify(b));
  assert.ok(b.thinking.top < b.moves.top && b.moves.top < b.controls.top, JSON.stringify(b));
  assert.ok(b.thinking.top - b.left.bottom < 40, `the engine line right under the board: ${JSON.stringify(b)}`);
  assert.ok(b.board.right <= 390 && b.moves.right <= 390, 'nothing wider than the phone');
  // The rank labels, chosen on the wide window, follow the board onto the phone, and fit.
  const phone = await page.evaluate(() => {
    const board = document.getElementById('board').getBoundingClientRect();
    const spans = [...document.getElementById('ranks').children].map((s) => s.getBoundingClientRect());
    return { board: board.toJSON(), first: spans[0].toJSON(), last: spans[9].toJSON(), width: document.documentElement.scrollWidth };
  });
  const row = (phone.board.bottom - phone.board.top) / 10;
  assert.ok(Math.abs((phone.first.top + phone.first.bottom) / 2 - (phone.board.top + row / 2)) < row / 2, JSON.stringify(phone));
  assert.ok(Math.abs((phone.last.top + phone.last.bottom) / 2 - (phone.board.bottom - row / 2)) < row / 2, JSON.stringify(phone));
  assert.ok(phone.width <= 390, `no sideways scrolling on the phone: ${phone.width}px`);
  assert.deepEqual(page.errors, []);
});
