// The page in headless Chromium against the real server and engine: what a
// person sees and clicks.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { startServer, webDir, enginePath, WAIT_MS, alive, waitFor } from './helpers.js';
import { START_FEN, parseFen, positionsAlong } from '../src/xiangqi.js';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const artifacts = path.resolve(webDir, '../build/web-artifacts');

let server;
let context;
let profile;

before(async () => {
  assert.ok(fs.existsSync(CHROMIUM), `no browser at ${CHROMIUM}: apt-get install chromium`);
  execFileSync(process.execPath, [path.join(webDir, 'build.js')], { stdio: 'ignore' });
  server = await startServer();
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1100, height: 800 },
    // Without the background networking flags the browser's own requests
    // are refused on a closed network and slow everything down.
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  context.setDefaultTimeout(WAIT_MS);
});

after(async () => {
  if (context) await context.close();
  if (server) await server.stop();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

async function openPage() {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  // Each test starts from a fresh board: the page keeps its game in the
  // browser's storage, which the pages of one profile share.
  // The storage is cleared on a page of the same site without the board
  // (the server's 404), where nothing writes it back.
  await page.goto(`${server.url}no-board-here`);
  await page.evaluate(() => localStorage.clear());
  await page.goto(server.url);
  await page.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
  return page;
}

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

// The centre of a point, seen from the side at the bottom of the board.
async function pointOf(page, square) {
  const box = await page.locator('#board').boundingBox();
  const flipped = await page.evaluate(() => document.querySelector('.cg-wrap').classList.contains('orientation-black'));
  const file = square.charCodeAt(0) - 97;
  const rank = Number(square[1]);
  const col = flipped ? 8 - file : file;
  const row = flipped ? rank : 9 - rank;
  return { x: box.x + ((col + 0.5) * box.width) / 9, y: box.y + ((row + 0.5) * box.height) / 10 };
}

async function clickPoint(page, square) {
  const p = await pointOf(page, square);
  await page.mouse.click(p.x, p.y);
}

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
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url.replace(/\/$/, '') });
  await page.click('#copy-moves');
  await page.waitForFunction(() => document.getElementById('copied').textContent === 'copied');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, /1\. 炮二平五 \(h2e2\)/);
  assert.ok(copied.includes(`moves ${after.join(' ')}`), copied);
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
  await page.waitForFunction(() => {
    const firsts = [...document.querySelectorAll('#pv-lines li')].map((li) => li.dataset.firstMove);
    return firsts.length === 3 && new Set(firsts).size === 3 && firsts.every(Boolean);
  });
  // Each line is a legal move of the position.
  const legal = await legalMoves([]);
  const firsts = await page.$$eval('#pv-lines li', (els) => els.map((e) => e.dataset.firstMove));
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
  assert.deepEqual(page.errors, []);
  await page.close();
});
