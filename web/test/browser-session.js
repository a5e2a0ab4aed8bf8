// One headless Chromium and one server for a file of browser tests, and the
// board as a person reaches it: a fresh page, a point clicked.

import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { startServer, webDir, WAIT_MS } from './helpers.js';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

// Registers the file's hooks: the page bundled, a server, a browser with a
// profile of its own. The returned session holds `server` and `context` once
// they have started, and opens pages.
// `touch`: a phone's screen, touched (hasTouch, isMobile).
export function useBrowser({ viewport = { width: 1100, height: 800 }, acceptDownloads = false, touch = false } = {}) {
  const session = { server: null, context: null };
  let profile = null;
  // Pages a failed test left open are closed before the next opens one, so
  // that they do not hold the server's connections.
  const pagesOpened = new Set();

  before(async () => {
    assert.ok(fs.existsSync(CHROMIUM), `no browser at ${CHROMIUM}: apt-get install chromium`);
    execFileSync(process.execPath, [path.join(webDir, 'build.js')], { stdio: 'ignore' });
    session.server = await startServer();
    profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-chromium-'));
    session.context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      acceptDownloads,
      viewport,
      hasTouch: touch,
      isMobile: touch,
      // Without the background networking flags the browser's own requests
      // are refused on a closed network and slow everything down.
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    session.context.setDefaultTimeout(WAIT_MS);
    for (const page of session.context.pages()) explainWaits(page);
    session.context.on('page', explainWaits);
  });

  after(async () => {
    if (session.context) await session.context.close();
    if (session.server) await session.server.stop();
    if (profile) fs.rmSync(profile, { recursive: true, force: true });
  });

  // A fresh board, its page errors collected in `page.errors`. The page keeps
  // its game in the browser's storage, which the pages of one profile share:
  // it is cleared on a page of the same site without the board (the server's
  // 404), where nothing writes it back.
  session.openPage = async (size) => {
    for (const old of pagesOpened) if (!old.isClosed()) await old.close();
    pagesOpened.clear();
    const page = await session.context.newPage();
    pagesOpened.add(page);
    if (size) await page.setViewportSize(size);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.errors = errors;
    await page.goto(`${session.server.url}no-board-here`);
    await page.evaluate(() => localStorage.clear());
    await page.goto(session.server.url);
    await page.waitForFunction(() => /to move/.test(document.getElementById('status').textContent));
    return page;
  };
  return session;
}

// What the page shows a person, in one line: the status, the move list (the
// moves up to the position shown in brackets), every message and note, the
// connection and what the engine is doing.
export function pageShows(page) {
  return page.evaluate(() => {
    const text = (id) => {
      const el = document.getElementById(id);
      return el && !el.hidden && el.textContent.trim() ? `${id}: "${el.textContent.trim()}"` : null;
    };
    const moves = [...document.querySelectorAll('#moves [data-move]')].map((e) => (e.classList.contains('ply') ? `[${e.dataset.move}]` : e.dataset.move));
    return [
      text('status'), `moves (${moves.length}): ${moves.length > 16 ? `${moves.slice(0, 8).join(' ')} … ${moves.slice(-8).join(' ')}` : moves.join(' ')}`,
      ...['error', 'note', 'move-error', 'load-error', 'review-status', 'game-info', 'editor-error'].map(text),
      `FEN box: ${document.getElementById('fen').value}`,
      `connection: ${document.body.dataset.conn}, engine: ${document.body.dataset.engine}`,
    ].filter(Boolean).join('; ');
  });
}

// Every wait on a page (for a condition or for an element) says on a
// timeout what the page showed instead, so that a failure explains itself.
function explainWaits(page) {
  for (const name of ['waitForFunction', 'waitForSelector']) {
    const wait = page[name].bind(page);
    page[name] = async (...args) => {
      try {
        return await wait(...args);
      } catch (err) {
        if (page.isClosed()) throw err;
        const shows = await pageShows(page).catch((e) => `(the page could not be read: ${e.message})`);
        err.message += `\n  the page showed: ${shows}`;
        throw err;
      }
    };
  }
}

// The centre of a point, seen from the side at the bottom of the board.
export async function pointOf(page, square) {
  const box = await page.locator('#board').boundingBox();
  const flipped = await page.evaluate(() => document.querySelector('.cg-wrap').classList.contains('orientation-black'));
  const file = square.charCodeAt(0) - 97;
  const rank = Number(square[1]);
  const col = flipped ? 8 - file : file;
  const row = flipped ? rank : 9 - rank;
  return { x: box.x + ((col + 0.5) * box.width) / 9, y: box.y + ((row + 0.5) * box.height) / 10 };
}

export async function clickPoint(page, square) {
  const p = await pointOf(page, square);
  await page.mouse.click(p.x, p.y);
}

// A point tapped, the board first brought into sight as a person scrolls to it.
export async function tapPoint(page, square) {
  await page.locator('#board').scrollIntoViewIfNeeded();
  const p = await pointOf(page, square);
  await page.touchscreen.tap(p.x, p.y);
}

// Tab (or Shift+Tab) until the element of `selector` has the focus, as a
// person without a mouse gets there.
export async function tabTo(page, selector, { back = false } = {}) {
  for (let i = 0; i < 120; i++) {
    if (await page.evaluate((sel) => document.activeElement === document.querySelector(sel), selector)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  throw new Error(`${selector} is not reached by ${back ? 'Shift+Tab' : 'Tab'}`);
}
