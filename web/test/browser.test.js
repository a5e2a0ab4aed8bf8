// The page in headless Chromium against the real server and engine: what a
// person sees and clicks.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { startServer, webDir, enginePath, alive, waitFor } from './helpers.js';
import { useBrowser, pointOf, clickPoint } from './browser-session.js';
import { START_FEN, parseFen, positionsAlong, boardToPlacement } from '../src/xiangqi.js';

const artifacts = path.resolve(webDir, '../build/web-artifacts');

const session = useBrowser();
const { openPage } = session;

// Engine squares of the pieces on the board, e.g. { h2: 'white c-piece' }.
async function pieces(page) {
  return page.evaluate(() => {
    const out = {};
    for (const el of document.querySelectorAll('cg-board piece')) {
      if (el.classList.contains('ghost') || el.classList.contains('fading')) continue;
      const key = el.cgKey;
      const role = [...el.classList].find((c) => c.endsWith('-piece'));
      const color = el.classList.contains('white') ? 'white' : 'black';
      out[key[0] + '123456789:'.indexOf(key[1])] = `${color} ${role}`;
    }
    return out;
  });
}

// What pieces() should read for a board of FEN letters.
function piecesOf(board) {
  const out = {};
  for (let rank = 0; rank < 10; rank++) {
    for (let file = 0; file < 9; file++) {
      const c = board[rank][file];
      if (c) out[String.fromCharCode(97 + file) + rank] = `${c === c.toUpperCase() ? 'white' : 'black'} ${c.toLowerCase()}-piece`;
    }
  }
  return out;
}

const statusText = (page) => page.locator('#status').textContent();

async function playedMoves(page) {
  return page.$$eval('#moves .ply', (els) => els.map((e) => e.dataset.move));
}

async function waitForPlies(page, n) {
  await page.waitForFunction((k) => document.querySelectorAll('#moves .ply').length >= k, n);
  // The engine's move is also on the board and it is the person's turn.
  await page.waitForFunction(() => /your move|wins|Draw/.test(document.getElementById('status').textContent));
}

// Asks the engine itself for the legal moves after a line from the start.
function legalMoves(moves) {
  return new Promise((resolve, reject) => {
    const proc = spawn(enginePath, [], { stdio: ['pipe', 'pipe', 'ignore'] });
    let out = '';
    proc.stdout.on('data', (d) => { out += d; });
    proc.on('exit', () => resolve([...out.matchAll(/^([a-i]\d[a-i]\d) \d+\r?$/gm)].map((m) => m[1])));
    proc.on('error', reject);
    proc.stdin.end(`uci\nposition startpos moves ${moves.join(' ')}\ngo perft 1\nquit\n`);
  });
}

test('the page shows the 32 pieces of the start on a board of 9 files and 10 ranks', async () => {
  const page = await openPage();
  const shown = await pieces(page);
  assert.equal(Object.keys(shown).length, 32);
  assert.deepEqual(shown, piecesOf(parseFen(START_FEN).board));
  // 90 points: the board is 9 by 10 cells of the pieces' size.
  const box = await page.locator('#board').boundingBox();
  const piece = await page.locator('cg-board piece').first().boundingBox();
  assert.ok(Math.abs(piece.width * 9 - box.width) < 2, `${piece.width} * 9 vs ${box.width}`);
  assert.ok(Math.abs(piece.height * 10 - box.height) < 2, `${piece.height} * 10 vs ${box.height}`);
  // The pieces wear their characters: the images name them.
  const bg = await page.locator('cg-board piece.white.k-piece').evaluate((el) => getComputedStyle(el).backgroundImage);
  assert.match(decodeURIComponent(bg), /帅/);
  assert.deepEqual(page.errors, []);
  // Closing the page ends its engine.
  const pid = Number(await page.evaluate(() => document.body.dataset.enginePid));
  assert.ok(alive(pid));
  await page.close();
  await waitFor(() => !alive(pid), 'the engine of the closed page ends');
});

test('a move made by two clicks is answered by a legal engine move, with the search shown', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'depth:3');
  await clickPoint(page, 'h2');
  await clickPoint(page, 'e2');
  await waitForPlies(page, 2);
  const [mine, reply] = await playedMoves(page);
  assert.equal(mine, 'h2e2');
  assert.ok((await legalMoves(['h2e2'])).includes(reply), `engine reply ${reply}`);
  const shown = await pieces(page);
  assert.equal(shown.e2, 'white c-piece');
  assert.equal(shown.h2, undefined);
  assert.equal(await page.locator('#moves .ply').first().evaluate((e) => e.firstChild.textContent), '炮二平五');
  // The search figures and its line in both notations.
  await page.waitForFunction(() => /depth \d+/.test(document.getElementById('search-stats').textContent));
  const line = await page.locator('#pv-lines li').first();
  assert.match(await line.locator('.pv').textContent(), /^[a-i]\d[a-i]\d/);
  assert.match(await line.locator('.cn').textContent(), /[车马象士将炮卒相仕帅兵][一二三四五六七八九１-９前中后][进退平]/);
  // One more pair of moves, then the picture of a game in progress.
  await page.selectOption('#limit', 'movetime:100');
  await clickPoint(page, 'h0');
  await clickPoint(page, 'g2');
  await waitForPlies(page, 4);
  const after = await playedMoves(page);
  assert.equal(after[2], 'h0g2');
  assert.ok((await legalMoves(after.slice(0, 3))).includes(after[3]), `engine reply ${after[3]}`);
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, 'game.png') });
  // The moves and the FEN go to the clipboard.
  await session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.server.url.replace(/\/$/, '') });
  await page.click('#copy-moves');
  await page.waitForFunction(() => document.getElementById('copied').textContent === 'copied');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /^1\. 炮二平五 /);
  await page.evaluate(() => { document.getElementById('copied').textContent = ''; });
  await page.click('#copy-fen');
  await page.waitForFunction(() => document.getElementById('copied').textContent === 'copied');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await page.inputValue('#fen'));
  // Undo takes back the pair, redo plays it again.
  await page.click('#undo');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2);
  await page.click('#redo');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 4);
  assert.deepEqual(await playedMoves(page), after);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('an illegal click leaves the position unchanged', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'depth:1');
  const before = await pieces(page);
  const clicks = [
    ['h2', 'h8'], // the cannon cannot pass its own screen to an empty point
    ['a0', 'a5'], // the chariot is blocked by its own pawn
    ['h9', 'g7'], // a black piece while red is to move
    ['e0', 'e2'], // the general steps one point only
    ['e4', 'e5'], // an empty point
  ];
  for (const [from, to] of clicks) {
    await clickPoint(page, from);
    await clickPoint(page, to);
    await page.waitForTimeout(300);
    assert.deepEqual(await pieces(page), before, `${from}${to}`);
  }
  assert.deepEqual(await playedMoves(page), []);
  assert.match(await page.locator('#status').textContent(), /Red to move/);
  // Legal destinations are shown for a selected piece, none for the other side.
  await clickPoint(page, 'h2');
  await page.waitForFunction(() => document.querySelectorAll('cg-board square.move-dest').length > 0);
  // h3-h6 forward, i2 and g2-c2 sideways, h1 back, and the capture on h9.
  assert.equal(await page.locator('cg-board square.move-dest').count(), 12);
  // The first move of the game is the legal one that follows: none of the
  // clicks above was taken for a move, however late the server answered.
  await clickPoint(page, 'e2');
  await waitForPlies(page, 2);
  assert.equal((await playedMoves(page))[0], 'h2e2');
  await page.close();
});

test('analysis with three lines shows three distinct first moves', async () => {
  const page = await openPage();
  const name = await page.locator('#engine-name').textContent();
  assert.ok(!/no MultiPV/.test(name), 'this test needs the engine option "MultiPV" (several analysis lines); the engine has none');
  await page.selectOption('#mode', 'analyse');
  await page.selectOption('#lines', '3');
  // The lines as they stood when all three differed: the next update may come before
  // a second look, its lines of two depths mixed for a moment.
  const seen = await page.waitForFunction(() => {
    const firsts = [...document.querySelectorAll('#pv-lines li')].map((li) => li.dataset.firstMove);
    return firsts.length === 3 && new Set(firsts).size === 3 && firsts.every(Boolean) && firsts;
  });
  // Each line is a legal move of the position.
  const legal = await legalMoves([]);
  const firsts = await seen.jsonValue();
  assert.equal(new Set(firsts).size, 3, `${firsts}`);
  for (const m of firsts) assert.ok(legal.includes(m), m);
  // A move on the board in analysis: the lines follow the new position.
  await clickPoint(page, 'b2');
  await clickPoint(page, 'e2');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 1);
  const replies = await legalMoves(['b2e2']);
  await page.waitForFunction((ok) => {
    const f = [...document.querySelectorAll('#pv-lines li')].map((li) => li.dataset.firstMove);
    return f.length === 3 && new Set(f).size === 3 && f.every((m) => ok.includes(m));
  }, replies);
  await page.click('#stop');
  await page.waitForFunction(() => document.getElementById('stop').disabled);
  await page.close();
});

test('playing black: the board turns, the engine opens and the reply is made on the turned board', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'depth:1');
  await page.selectOption('#side', 'black');
  assert.ok(await page.evaluate(() => document.querySelector('.cg-wrap').classList.contains('orientation-black')));
  await waitForPlies(page, 1);
  const [opening] = await playedMoves(page);
  assert.ok((await legalMoves([])).includes(opening), opening);
  const legal = await legalMoves([opening]);
  // A knight's move unless the opening took that knight.
  const reply = ['h9g7', 'b9c7', 'c6c5'].find((m) => legal.includes(m));
  await clickPoint(page, reply.slice(0, 2));
  await clickPoint(page, reply.slice(2, 4));
  await waitForPlies(page, 3);
  const moves = await playedMoves(page);
  assert.equal(moves[1], reply);
  assert.ok((await legalMoves(moves.slice(0, 2))).includes(moves[2]), moves[2]);
  const board = positionsAlong(START_FEN, moves)[3].board;
  await page.waitForFunction(() => !document.querySelector('cg-board piece.anim'));
  assert.deepEqual(await pieces(page), piecesOf(board));
  await page.close();
});

test('a FEN with a mated side shows the result', async () => {
  const page = await openPage();
  const table = [
    ['3k5/9/9/9/9/9/9/9/9/3RK4 b - - 0 1', 'checkmate', /Black is checkmated: Red wins/],
    ['3k5/2R6/4R4/9/9/9/9/9/9/4K4 b - - 0 1', 'stalemate', /Black is stalemated: Red wins/],
  ];
  for (const [fen, kind, text] of table) {
    await page.fill('#fen', fen);
    await page.click('#set-fen');
    await page.waitForFunction((k) => document.getElementById('status').dataset.result === k, kind);
    assert.match(await page.locator('#status').textContent(), text);
  }
  // The mated general is highlighted as in check.
  await page.fill('#fen', '3k5/9/9/9/9/9/9/9/9/3RK4 b - - 0 1');
  await page.click('#set-fen');
  await page.waitForSelector('cg-board square.check');
  await page.close();
});

test('an engine killed while it thinks is replaced and the game goes on, said once', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'movetime:2000');
  await page.selectOption('#side', 'black');
  // The engine thinks for red: its lines are coming.
  await page.waitForSelector('#pv-lines li');
  const pid = Number(await page.evaluate(() => document.body.dataset.enginePid));
  process.kill(pid, 'SIGKILL');
  await page.waitForFunction((old) => Number(document.body.dataset.enginePid) !== old, pid);
  await page.waitForSelector('#note:not([hidden])');
  const note = await page.locator('#note').textContent();
  assert.match(note, /The engine stopped \(signal SIGKILL\)/);
  assert.equal(note.split('engine stopped').length, 2, note);
  // The new engine makes red's move and the person answers.
  await waitForPlies(page, 1);
  const [opening] = await playedMoves(page);
  const legal = await legalMoves([opening]);
  const reply = ['h9g7', 'b9c7', 'c6c5'].find((m) => legal.includes(m));
  await page.selectOption('#limit', 'depth:1');
  await clickPoint(page, reply.slice(0, 2));
  await clickPoint(page, reply.slice(2, 4));
  await waitForPlies(page, 3);
  assert.equal((await playedMoves(page))[1], reply);
  assert.ok(await page.locator('#error').isHidden());
  // Killed while it analyses: the lines go with it and come back from the
  // new engine.
  await page.selectOption('#mode', 'analyse');
  await page.waitForSelector('#pv-lines li');
  const analysing = Number(await page.evaluate(() => document.body.dataset.enginePid));
  process.kill(analysing, 'SIGKILL');
  await page.waitForFunction((old) => Number(document.body.dataset.enginePid) !== old, analysing);
  await page.waitForSelector('#pv-lines li');
  assert.match(await statusText(page), /analysing/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// --- the board's defects, each as a person meets it ---------------------

// A move by two clicks, then the position checked by the server. At least
// `plies` moves: an engine at depth 1 may answer before the list is looked at.
async function play(page, move, plies) {
  await clickPoint(page, move.slice(0, 2));
  await clickPoint(page, move.slice(2, 4));
  await page.waitForFunction((k) => document.querySelectorAll('#moves .ply').length >= k, plies);
  await page.waitForFunction(() => /to move|wins|Draw|loses/.test(document.getElementById('status').textContent));
}

async function setFen(page, fen) {
  await page.fill('#fen', fen);
  await page.click('#set-fen');
}

test('which side may move follows the mode, the side and the engine', async (t) => {
  await t.test('switching to Analyse while the engine thinks lets black move', async () => {
    const page = await openPage();
    await page.selectOption('#limit', 'movetime:5000');
    await play(page, 'h2e2', 1);
    await page.waitForFunction(() => /engine is thinking/.test(document.getElementById('status').textContent));
    await page.selectOption('#mode', 'analyse');
    await play(page, 'h9g7', 2);
    assert.deepEqual(await playedMoves(page), ['h2e2', 'h9g7']);
    await page.close();
  });
  await t.test('New game as black, then "You play" red: red moves', async () => {
    const page = await openPage();
    await page.selectOption('#limit', 'movetime:5000');
    await page.selectOption('#side', 'black');
    await page.waitForFunction(() => /engine is thinking/.test(document.getElementById('status').textContent));
    await page.click('#new');
    await page.selectOption('#side', 'red');
    await page.waitForFunction(() => /Red to move: your move/.test(document.getElementById('status').textContent));
    await play(page, 'h2e2', 1);
    assert.deepEqual(await playedMoves(page), ['h2e2']);
    await page.close();
  });
  await t.test('choosing black at the start: red cannot be moved while the engine thinks for it', async () => {
    const page = await openPage();
    await page.selectOption('#limit', 'movetime:2000');
    await page.selectOption('#side', 'black');
    await page.waitForSelector('#pv-lines li');
    // A red move tried while the engine thinks is no move.
    await clickPoint(page, 'h2');
    await clickPoint(page, 'e2');
    await waitForPlies(page, 1);
    assert.match(await statusText(page), /Black to move: your move/);
    const [opening] = await playedMoves(page);
    await page.selectOption('#limit', 'depth:1');
    const legal = await legalMoves([opening]);
    const mine = ['h9g7', 'b9c7', 'c6c5'].find((m) => legal.includes(m));
    await play(page, mine, 2);
    await waitForPlies(page, 3);
    assert.equal((await playedMoves(page))[1], mine);
    await page.close();
  });
});

test('Stop while the engine thinks for its side makes it move now; a new time applies to the next move', async () => {
  const page = await openPage();
  await page.selectOption('#limit', 'movetime:10000');
  await page.selectOption('#side', 'black');
  await page.waitForSelector('#pv-lines li');
  await page.selectOption('#limit', 'depth:1');
  await page.waitForSelector('#note:not([hidden])');
  assert.match(await page.locator('#note').textContent(), /applies from its next move/);
  await page.click('#stop');
  // The engine's move is played and the person moves next.
  await waitForPlies(page, 1);
  const [opening] = await playedMoves(page);
  assert.ok((await legalMoves([])).includes(opening), opening);
  assert.match(await statusText(page), /Black to move: your move/);
  await page.close();
});

test('a position reached a third time by checks every move is lost by the checking side, and the engine says so', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  // The red chariot checks from a9 and a8 in turn, the black general steps
  // between d9 and d8.
  await setFen(page, '3k5/R8/9/9/9/9/9/9/9/4K4 w - - 0 1');
  await page.waitForFunction(() => /Red to move/.test(document.getElementById('status').textContent));
  const line = ['a8a9', 'd9d8', 'a9a8', 'd8d9', 'a8a9', 'd9d8', 'a9a8'];
  for (let i = 0; i < line.length; i++) await play(page, line[i], i + 1);
  // Black to move: d8d9 brings the position a third time, red having
  // checked with every move: the engine sees black win by the rule, as
  // what its line leads to, not as the game's result.
  await page.waitForFunction(() => /Black would win by the repetition rule/.test(document.querySelector('#pv-lines li .score')?.textContent || ''));
  assert.match(await page.locator('#search-stats').textContent(), /Black would win by the repetition rule/);
  assert.doesNotMatch(await statusText(page), /wins|loses/);
  // Its graph point has no size in pawns: the line does not jump for it.
  await page.waitForSelector('#graph circle[data-ply="7"][data-rule]');
  const point = page.locator('#graph circle[data-ply="7"]');
  assert.equal(await point.getAttribute('data-rule'), 'black');
  const before = await page.locator('#graph circle[data-ply="6"]').getAttribute('data-pawns');
  assert.equal(await point.getAttribute('data-pawns'), before);
  await play(page, 'd8d9', 8);
  await page.waitForFunction(() => document.getElementById('status').dataset.result === 'perpetual-check');
  assert.match(await statusText(page), /^Red loses by the repetition rule.*gave check with every move/);
  await page.close();
});

test('the page past the connection limit shows the server\'s message, not "Connecting...", and connects by itself once a board closes', async () => {
  const small = await startServer(['--max-connections', '1']);
  const first = await session.context.newPage();
  const second = await session.context.newPage();
  try {
    await first.goto(small.url);
    await first.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
    await second.goto(small.url);
    await second.waitForFunction(() => /too many boards open \(at most 1\)/.test(document.getElementById('status').textContent));
    assert.doesNotMatch(await statusText(second), /Connecting/);
    await first.close();
    await second.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
  } finally {
    if (!first.isClosed()) await first.close();
    await second.close();
    await small.stop();
  }
});

test('fast undo and redo clicks take back and replay exactly the moves clicked for', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  const line = ['h2e2', 'h9g7', 'h0g2', 'i9h9', 'i0h0', 'b9c7'];
  for (let i = 0; i < line.length; i++) await play(page, line[i], i + 1);
  // Four clicks at once, before the server has answered any.
  for (let i = 0; i < 4; i++) await page.click('#undo');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2);
  await page.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
  assert.deepEqual(await playedMoves(page), line.slice(0, 2));
  for (let i = 0; i < 3; i++) await page.click('#redo');
  await page.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
  assert.deepEqual(await playedMoves(page), line.slice(0, 5));
  await page.click('#redo');
  await page.waitForFunction(() => document.getElementById('redo').disabled);
  assert.deepEqual(await playedMoves(page), line);
  // The board shows the whole line.
  await page.waitForFunction(() => !document.querySelector('cg-board piece.anim'));
  assert.deepEqual(await pieces(page), piecesOf(positionsAlong(START_FEN, line)[line.length].board));
  await page.close();
});

test('a reload keeps the game and the settings, and the page reconnects to a restarted server', async () => {
  const own = await startServer();
  const page = await session.context.newPage();
  let again = null;
  try {
    await page.goto(own.url);
    await page.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
    await page.selectOption('#mode', 'analyse');
    const start = '2bak4/9/2n1b4/p1p1p1p1p/9/9/P1P1P1P1P/2N1B4/9/2BAKA3 w - - 3 17';
    await setFen(page, start);
    await page.waitForFunction(() => /Red to move/.test(document.getElementById('status').textContent));
    await play(page, 'a3a4', 1);
    await play(page, 'c6c5', 2);
    await play(page, 'e3e4', 3);
    await page.click('#undo');
    await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2);
    await page.selectOption('#side', 'black');
    await page.selectOption('#limit', 'depth:3');
    await page.selectOption('#lines', '2');
    await page.fill('#skill', '7');
    await page.press('#skill', 'Tab');
    const shown = async () => ({
      moves: await playedMoves(page),
      fen: await page.inputValue('#fen'),
      mode: await page.inputValue('#mode'),
      side: await page.inputValue('#side'),
      limit: await page.inputValue('#limit'),
      lines: await page.inputValue('#lines'),
      skill: await page.inputValue('#skill'),
      redo: await page.locator('#redo').isEnabled(),
    });
    const before = await shown();
    assert.deepEqual(before.moves, ['a3a4', 'c6c5']);
    assert.equal(before.fen, `${boardToPlacement(positionsAlong(start, before.moves)[2].board)} w - - 5 18`);
    await page.reload();
    await page.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
    assert.deepEqual(await shown(), before);
    // The server goes away and comes back on its port: the page finds it.
    const pid = Number(await page.evaluate(() => document.body.dataset.enginePid));
    await own.stop();
    await page.waitForFunction(() => /reconnecting/.test(document.getElementById('status').textContent));
    again = await startServer(['--port', String(own.port)]);
    await page.waitForFunction((old) => Number(document.body.dataset.enginePid) !== old && /to move/.test(document.getElementById('status').textContent), pid);
    assert.deepEqual(await shown(), before);
    // The game goes on with the redo line kept.
    await page.click('#redo');
    await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 3);
    assert.equal((await playedMoves(page))[2], 'e3e4');
  } finally {
    await page.close();
    await own.stop();
    if (again) await again.stop();
  }
});

test('the graph keeps one point per ply of the whole line, through undo and redo, on a scale of pawns with move numbers', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  const points = () => page.$$eval('#graph circle', (els) => els.map((e) => Number(e.dataset.ply)));
  const line = ['h2e2', 'h9g7', 'h0g2', 'i9h9'];
  await page.waitForSelector('#graph circle[data-ply="0"]');
  for (let i = 0; i < line.length; i++) {
    await play(page, line[i], i + 1);
    await page.waitForSelector(`#graph circle[data-ply="${i + 1}"]`);
  }
  assert.deepEqual(await points(), [0, 1, 2, 3, 4]);
  await page.click('#undo');
  await page.click('#undo');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2);
  // The moves taken back are still the line ahead: their points stay, and
  // a mark stands at the position shown.
  assert.deepEqual(await points(), [0, 1, 2, 3, 4]);
  const mark = await page.$eval('#graph .now', (l) => Number(l.getAttribute('x1')));
  const dot = (ply) => page.$eval(`#graph circle[data-ply="${ply}"]`, (c) => Number(c.getAttribute('cx')));
  assert.ok(Math.abs(mark - await dot(2)) < 0.5, `${mark} at ply 2`);
  await page.click('#redo');
  await page.click('#redo');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 4);
  assert.deepEqual(await points(), [0, 1, 2, 3, 4]);
  const scale = await page.$$eval('#graph .scale', (els) => els.map((e) => e.textContent));
  for (const label of ['+10', '+5', '0', '-5', '-10']) assert.ok(scale.includes(label), `${label} in ${scale}`);
  assert.ok(scale.some((t) => /red's view/.test(t)), `${scale}`);
  const numbers = await page.$$eval('#graph .moveno', (els) => els.map((e) => e.textContent));
  assert.deepEqual(numbers.slice(0, 3), ['1', '2', '3']);
  // Higher on the graph is better for red: a chariot up for red.
  await setFen(page, '3k5/9/9/9/9/9/9/9/9/R3K4 w - - 0 1');
  await page.waitForFunction(() => /Red to move/.test(document.getElementById('status').textContent) && !document.querySelector('#moves .ply'));
  await page.waitForSelector('#graph circle[data-ply="0"]');
  assert.ok(Number(await page.locator('#graph circle[data-ply="0"]').getAttribute('data-pawns')) > 2);
  assert.equal(await page.locator('#graph circle').count(), 1);
  await page.close();
});

test('the FEN box: typing is kept, a refused FEN changes nothing and says why, a copied FEN counts the moves', async (t) => {
  await session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.server.url.replace(/\/$/, '') });
  await t.test('typing survives the engine\'s move', async () => {
    const page = await openPage();
    await page.selectOption('#limit', 'movetime:2000');
    await page.selectOption('#side', 'black');
    await page.waitForSelector('#pv-lines li');
    await page.fill('#fen', '');
    await page.locator('#fen').pressSequentially('3k5/9/9');
    await waitForPlies(page, 1);
    assert.equal(await page.inputValue('#fen'), '3k5/9/9');
    await page.close();
  });
  await t.test('a refused FEN leaves the game, the redo line, the graph and the lines', async () => {
    const page = await openPage();
    await page.selectOption('#mode', 'analyse');
    await play(page, 'h2e2', 1);
    await play(page, 'h9g7', 2);
    await page.click('#undo');
    await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 1);
    await page.waitForSelector('#graph circle[data-ply="1"]');
    await page.waitForSelector('#pv-lines li');
    const graph = await page.$$eval('#graph circle', (els) => els.map((e) => e.dataset.ply));
    const table = [
      ['4k4/9/9/9/9/9/9/9/9/4K4 b - - 0 1', /generals face each other/],
      ['3k5/9/9/9/9/9/9/9/9/4KB3 w - - 0 1', /red elephant can never stand on f0/],
      ['3k5/9/9/9/9/9/9/9/9/RRRK5 w - - 0 1', /red has 3 chariots and a set has 2/],
      ['3k5/9/9/9/9/9/9/9/9/3RK4 w - - 0 1', /impossible position/],
      ['3k5/9/9 w', /not a FEN/],
    ];
    for (const [fen, why] of table) {
      await setFen(page, fen);
      await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('error').textContent), why.source);
      assert.deepEqual(await playedMoves(page), ['h2e2'], fen);
      assert.ok(await page.locator('#redo').isEnabled(), fen);
      assert.deepEqual(await page.$$eval('#graph circle', (els) => els.map((e) => e.dataset.ply)), graph, fen);
      assert.ok(await page.locator('#pv-lines li').count() > 0, fen);
    }
    await page.click('#redo');
    await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 2);
    assert.deepEqual(await playedMoves(page), ['h2e2', 'h9g7']);
    await page.close();
  });
  await t.test('a copied FEN carries the move number and the plies without capture', async () => {
    const page = await openPage();
    await page.selectOption('#mode', 'analyse');
    const start = 'rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 4 20';
    await setFen(page, start);
    await page.waitForFunction(() => /Red to move/.test(document.getElementById('status').textContent));
    await play(page, 'h2e2', 1);
    await play(page, 'h9g7', 2);
    await play(page, 'e2e6', 3); // the cannon takes the soldier: the count starts again
    await page.click('#copy-fen');
    await page.waitForFunction(() => document.getElementById('copied').textContent === 'copied');
    const after = positionsAlong(start, ['h2e2', 'h9g7', 'e2e6'])[3];
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `${boardToPlacement(after.board)} b - - 0 21`);
    await page.close();
  });
});

test('Skill outside 0 to 20 is corrected in its box, and the page says so', async () => {
  const page = await openPage();
  for (const [typed, kept] of [['25', '20'], ['-3', '0'], ['7.6', '8'], ['12', '12']]) {
    await page.fill('#skill', typed);
    await page.press('#skill', 'Tab');
    assert.equal(await page.inputValue('#skill'), kept, typed);
    if (typed === kept) assert.ok(await page.locator('#note').isHidden(), typed);
    else assert.match(await page.locator('#note').textContent(), new RegExp(`0 to 20.*became ${kept}`), typed);
  }
  await page.close();
});

test('engine lines are cleared at once when the position or the side changes', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  await play(page, 'h2e2', 1);
  const afterMove = await legalMoves(['h2e2']);
  await page.waitForFunction((ok) => {
    const f = [...document.querySelectorAll('#pv-lines li')].map((li) => li.dataset.firstMove);
    return f.length > 0 && f.every((m) => ok.includes(m));
  }, afterMove);
  // The lines read right after the click belong to the start position, or there are none.
  await page.click('#undo');
  const atStart = await legalMoves([]);
  const firsts = await page.$$eval('#pv-lines li', (els) => els.map((e) => e.dataset.firstMove));
  assert.ok(firsts.every((m) => atStart.includes(m)), `${firsts}`);
  // In play, the engine thinks for black after h2e2; the person takes black.
  await page.selectOption('#mode', 'play');
  await page.selectOption('#limit', 'movetime:10000');
  await play(page, 'h2e2', 1);
  await page.waitForSelector('#pv-lines li');
  await page.selectOption('#side', 'black');
  assert.equal(await page.locator('#pv-lines li').count(), 0);
  assert.equal(await page.locator('#search-stats').textContent(), '');
  await page.close();
});

test('a move of an engine line steps into that line: the game follows it up to the move, the rest waits as the redo line', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  await page.selectOption('#lines', '2');
  await page.waitForFunction(() => document.querySelectorAll('#pv-lines li').length === 2
    && document.querySelectorAll('#pv-lines li:nth-child(2) .pv [data-step]').length >= 4);
  // Stopped, the analysis keeps its lines as they are.
  await page.click('#stop');
  await page.waitForFunction(() => document.getElementById('stop').disabled);
  const pv = await page.$$eval('#pv-lines li:nth-child(2) .pv [data-step]', (els) => els.map((e) => e.textContent));
  // The third move of the second line, pressed in its Chinese form.
  await page.click('#pv-lines li:nth-child(2) .cn [data-step="2"]');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 3);
  assert.deepEqual(await playedMoves(page), pv.slice(0, 3));
  assert.deepEqual(await page.$$eval('#moves .ahead', (els) => els.map((e) => e.dataset.move)), pv.slice(3));
  await page.waitForFunction(() => !document.querySelector('cg-board piece.anim'));
  assert.deepEqual(await pieces(page), piecesOf(positionsAlong(START_FEN, pv)[3].board));
  // The lines are then the new position's, and in play no line is a way in.
  await page.waitForFunction((first) => {
    const li = document.querySelector('#pv-lines li');
    return li && li.dataset.firstMove && li.dataset.firstMove !== first;
  }, pv[0]);
  await page.selectOption('#mode', 'play');
  await page.waitForFunction(() => document.querySelectorAll('#pv-lines [data-step]').length === 0);
  await page.close();
});

test('the move list leads through the game: a click or the arrow keys show an earlier position, a move there starts a new line', async () => {
  const page = await openPage();
  await page.selectOption('#mode', 'analyse');
  const line = ['h2e2', 'h9g7', 'h0g2', 'i9h9'];
  for (let i = 0; i < line.length; i++) await play(page, line[i], i + 1);
  const ahead = () => page.$$eval('#moves .ahead', (els) => els.map((e) => e.dataset.move));
  const seen = async (k) => {
    await page.waitForFunction((n) => document.querySelectorAll('#moves .ply').length === n, k);
    await page.waitForFunction(() => !document.querySelector('cg-board piece.anim'));
    assert.deepEqual(await playedMoves(page), line.slice(0, k));
    assert.deepEqual(await ahead(), line.slice(k));
    assert.deepEqual(await pieces(page), piecesOf(positionsAlong(START_FEN, line)[k].board));
  };
  await page.click('#moves [data-ply="1"]');
  await seen(1);
  await page.keyboard.press('ArrowRight');
  await seen(2);
  await page.keyboard.press('End');
  await seen(4);
  await page.keyboard.press('Home');
  await seen(0);
  await page.click('#moves [data-ply="3"]');
  await seen(3);
  await page.keyboard.press('ArrowLeft');
  await seen(2);
  // Another move than the line's: a new line from here.
  await page.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
  await play(page, 'b0c2', 3);
  assert.deepEqual(await playedMoves(page), ['h2e2', 'h9g7', 'b0c2']);
  assert.deepEqual(await ahead(), []);
  // In play the engine waits while the person looks back.
  await page.selectOption('#mode', 'play');
  await page.selectOption('#limit', 'depth:1');
  // Black to move: the engine answers first.
  await waitForPlies(page, 4);
  const game = await playedMoves(page);
  await page.click('#moves [data-ply="1"]');
  await page.waitForFunction(() => /looking back/.test(document.getElementById('status').textContent));
  assert.deepEqual(await playedMoves(page), ['h2e2']);
  await page.keyboard.press('End');
  await page.waitForFunction(() => /your move/.test(document.getElementById('status').textContent));
  assert.deepEqual(await playedMoves(page), game);
  await page.close();
});

test('the best-move arrow, a hint and "Move now"', async () => {
  const page = await openPage();
  const arrows = () => page.locator('svg.cg-shapes line').count();
  await page.selectOption('#mode', 'analyse');
  await page.waitForSelector('#pv-lines li');
  await page.waitForFunction(() => document.querySelectorAll('svg.cg-shapes line').length === 1);
  await page.uncheck('#arrow');
  await page.waitForFunction(() => document.querySelectorAll('svg.cg-shapes line').length === 0);
  await page.check('#arrow');
  await page.waitForFunction(() => document.querySelectorAll('svg.cg-shapes line').length === 1);
  // A piece dragged while the lines keep coming lands where it is dropped.
  const from = await pointOf(page, 'h2');
  const to = await pointOf(page, 'e2');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, from.y, { steps: 5 });
  await page.waitForFunction(() => document.querySelectorAll('#pv-lines li').length > 0);
  await page.mouse.move(to.x, to.y, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 1);
  assert.deepEqual(await playedMoves(page), ['h2e2']);
  await page.click('#new');
  await page.waitForFunction(() => document.querySelectorAll('#moves .ply').length === 0);
  // A hint: the engine's move for the person, shown and not played.
  await page.selectOption('#mode', 'play');
  await page.selectOption('#limit', 'depth:3');
  await page.waitForFunction(() => !document.getElementById('hint').disabled);
  await page.click('#hint');
  await page.waitForFunction(() => /^Hint: .*\([a-i]\d[a-i]\d\)$/.test(document.getElementById('hint-text').textContent));
  const hint = /\(([a-i]\d[a-i]\d)\)$/.exec(await page.locator('#hint-text').textContent())[1];
  assert.ok((await legalMoves([])).includes(hint), hint);
  assert.deepEqual(await playedMoves(page), []);
  assert.equal(await arrows(), 1);
  assert.match(await statusText(page), /Red to move: your move/);
  // Move now: the engine, given ten seconds, plays at once when asked.
  await page.selectOption('#limit', 'movetime:10000');
  await play(page, hint, 1);
  await page.waitForSelector('#pv-lines li');
  assert.equal(await page.locator('#hint-text').textContent(), '');
  await page.click('#movenow');
  await waitForPlies(page, 2);
  assert.ok((await legalMoves([hint])).includes((await playedMoves(page))[1]));
  await page.close();
});
