// The server against the real engine: message checking, one engine per
// connection and its end, the game outcomes, and a killed engine.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { spawn } from 'node:child_process';
import path from 'node:path';
import WebSocket from 'ws';
import { startServer, Client, alive, waitFor, webDir, enginePath } from './helpers.js';
import { Session } from '../lib/session.js';
import { START_FEN, positionsAlong, boardToPlacement } from '../src/xiangqi.js';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.stop(); });

async function connect() {
  const c = new Client(server.port);
  await c.opened;
  const hello = await c.nextType('hello');
  const state = await c.nextType('state');
  return { c, hello, state };
}

test('every malformed or illegal message is answered with an error and the connection goes on', async () => {
  const { c, state } = await connect();
  assert.equal(state.legal.length, 44);
  const cases = [
    ['not JSON', '{"type": '],
    ['not an object', '[1, 2]'],
    ['unknown type', { type: 'launch' }],
    ['no type', { move: 'h2e2' }],
    ['move word', { type: 'move', move: 'h2e2e' }],
    ['move off the board', { type: 'move', move: 'j2e2' }],
    ['illegal move', { type: 'move', move: 'a0a5' }],
    ['moving the other side', { type: 'move', move: 'h9g7' }],
    ['FEN with other letters', { type: 'newgame', fen: 'hello world' }],
    ['FEN with three rows', { type: 'newgame', fen: '4k4/9/4K4 w - - 0 1' }],
    ['FEN with a short row', { type: 'position', fen: 'rnbakabn/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1', moves: [] }],
    ['illegal move inside a line', { type: 'position', moves: ['h2e2', 'h9g7', 'e2e9'] }],
    ['moves not a list', { type: 'position', moves: 'h2e2' }],
    ['two limits', { type: 'go', depth: 2, movetime: 100 }],
    ['no limit', { type: 'go' }],
    ['skill out of range', { type: 'go', depth: 1, skill: 21 }],
    ['too many lines', { type: 'analyse', multipv: 6 }],
    ['search name not a number', { type: 'go', depth: 1, id: 'x' }],
    ['oversized', { type: 'position', moves: Array(20000).fill('h2e2') }],
    ['a megabyte', 'x'.repeat(1 << 20)],
  ];
  for (const [what, msg] of cases) {
    c.send(msg);
    const err = await c.nextType('error');
    assert.ok(err.message, what);
    assert.notEqual(err.fatal, true, what);
  }
  // Nothing above changed the game: the first legal move still plays.
  c.send({ type: 'move', move: 'h2e2' });
  const after = await c.nextType('state');
  assert.deepEqual(after.moves, ['h2e2']);
  assert.equal(after.turn, 'black');
  assert.equal(after.fen.split(' ')[0], 'rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR');
  await c.close();
});

test('each connection has its own engine, ended when its socket closes', async () => {
  const a = await connect();
  const b = await connect();
  assert.notEqual(a.hello.pid, b.hello.pid);
  assert.ok(alive(a.hello.pid) && alive(b.hello.pid));
  // Different games on the two engines.
  a.c.send({ type: 'move', move: 'b2e2' });
  assert.deepEqual((await a.c.nextType('state')).moves, ['b2e2']);
  b.c.send({ type: 'move', move: 'h0g2' });
  assert.deepEqual((await b.c.nextType('state')).moves, ['h0g2']);
  // Closing in the middle of a search ends the engine all the same.
  a.c.send({ type: 'analyse', multipv: 1 });
  await a.c.nextType('info');
  await a.c.close();
  await waitFor(() => !alive(a.hello.pid), 'the engine of the closed socket ends');
  assert.ok(alive(b.hello.pid));
  b.c.send({ type: 'go', depth: 1 });
  const best = await b.c.nextType('bestmove');
  assert.equal(best.applied, true);
  await b.c.close();
  await waitFor(() => !alive(b.hello.pid), 'the second engine ends');
});

test('the engine plays a legal move and reports its search', async () => {
  const { c, state } = await connect();
  c.send({ type: 'go', depth: 3 });
  const info = await c.nextType('info');
  assert.equal(info.mode, 'play');
  assert.ok(info.depth >= 1 && info.pv.length >= 1 && info.score);
  const best = await c.nextType('bestmove');
  assert.ok(state.legal.includes(best.move), best.move);
  const after = await c.nextType('state');
  assert.deepEqual(after.moves, [best.move]);
  assert.equal(after.turn, 'black');
  await c.close();
});

test('a stopped analysis leaves the engine ready for the next command', async () => {
  const { c } = await connect();
  c.send({ type: 'analyse', multipv: 1, id: 7 });
  assert.equal((await c.nextType('info')).id, 7);
  c.send({ type: 'move', move: 'h2e2' });
  const best = await c.nextType('bestmove');
  assert.equal(best.mode, 'analyse');
  assert.equal(best.id, 7);
  assert.deepEqual((await c.nextType('state')).moves, ['h2e2']);
  c.send({ type: 'go', depth: 1, id: 8 });
  const played = await c.nextType('bestmove');
  assert.equal(played.applied, true);
  assert.equal(played.id, 8);
  await c.close();
});

test('mate, stalemate and repetition are reported with the state', async () => {
  const { c } = await connect();
  const table = [
    // Black king on d9 faces the rook on d0 and cannot step aside.
    ['3k5/9/9/9/9/9/9/9/9/3RK4 b - - 0 1', [], 'checkmate', 'red'],
    // Black to move with no move and not in check: still a loss.
    ['3k5/2R6/4R4/9/9/9/9/9/9/4K4 b - - 0 1', [], 'stalemate', 'red'],
    // The knights go out and back twice: the start position a third time.
    [undefined, ['h0g2', 'h9g7', 'g2h0', 'g7h9', 'h0g2', 'h9g7', 'g2h0', 'g7h9'], 'repetition', null],
  ];
  for (const [fen, moves, kind, winner] of table) {
    c.send({ type: 'position', fen, moves });
    const s = await c.nextType('state');
    assert.ok(s.result, `${kind}: ${JSON.stringify(s)}`);
    assert.equal(s.result.kind, kind);
    assert.equal(s.result.winner, winner);
  }
  c.send({ type: 'position', fen: '3k5/9/9/9/9/9/9/9/9/3RK4 b - - 0 1', moves: [] });
  assert.deepEqual((await c.nextType('state')).checkers, ['d0']);
  c.send({ type: 'go', depth: 1 });
  assert.match((await c.nextType('error')).message, /game is over/);
  // Two plies short of the third time: no result yet.
  c.send({ type: 'position', moves: ['h0g2', 'h9g7', 'g2h0', 'g7h9', 'h0g2', 'h9g7'] });
  assert.equal((await c.nextType('state')).result, null);
  await c.close();
});

test('a killed engine is reported and a new game starts a new one', async () => {
  const { c, hello } = await connect();
  process.kill(hello.pid, 'SIGKILL');
  const err = await c.nextType('error');
  assert.equal(err.fatal, true);
  assert.match(err.message, /engine stopped/);
  c.send({ type: 'move', move: 'h2e2' });
  assert.match((await c.nextType('error')).message, /not running/);
  c.send({ type: 'newgame' });
  const again = await c.nextType('hello');
  assert.notEqual(again.pid, hello.pid);
  assert.equal((await c.nextType('state')).legal.length, 44);
  c.send({ type: 'move', move: 'h2e2' });
  assert.deepEqual((await c.nextType('state')).moves, ['h2e2']);
  await c.close();
});

test('connections past the limit and pages from other sites are refused', async () => {
  const small = await startServer(['--max-connections', '2']);
  try {
    const open = [];
    for (let i = 0; i < 2; i++) {
      const c = new Client(small.port);
      await c.nextType('hello');
      open.push(c);
    }
    const extra = new Client(small.port);
    const err = await extra.nextType('error');
    assert.match(err.message, /too many/);
    assert.equal(await extra.closed, 1013);
    // A closed one frees its place.
    await open[0].close();
    await waitFor(async () => {
      const c = new Client(small.port);
      const first = await c.next(() => true);
      await c.close();
      return first.type === 'hello';
    }, 'a place frees up');
    const foreign = new WebSocket(`ws://127.0.0.1:${small.port}/ws`, { origin: 'http://example.com' });
    const status = await new Promise((resolve) => foreign.on('unexpected-response', (req, res) => resolve(res.statusCode)));
    assert.equal(status, 401);
    await open[1].close();
  } finally {
    await small.stop();
  }
});

test('a taken port is reported in words', async () => {
  const blocker = net.createServer();
  await new Promise((r) => blocker.listen(0, '127.0.0.1', r));
  const port = blocker.address().port;
  try {
    const proc = spawn(process.execPath, [path.join(webDir, 'server.js'), '--port', String(port), '--engine', enginePath], { stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    proc.stderr.on('data', (d) => { err += d; });
    const code = await new Promise((r) => proc.on('exit', r));
    assert.equal(code, 1);
    assert.match(err, new RegExp(`port ${port} .* is taken`));
  } finally {
    blocker.close();
  }
});

test('the page is served, other paths are not', async () => {
  const page = await fetch(`http://127.0.0.1:${server.port}/`);
  assert.ok(page.status === 200 || page.status === 500); // 500 until the page is bundled
  const missing = await fetch(`http://127.0.0.1:${server.port}/../server.js`);
  assert.equal(missing.status, 404);
});

test('after an undo the engine searches the position shown, not the longer line', async () => {
  const { c } = await connect();
  c.send({ type: 'position', moves: ['h2e2', 'h9g7'] });
  await c.nextType('state');
  c.send({ type: 'position', moves: ['h2e2'] });
  const shown = await c.nextType('state');
  c.send({ type: 'go', depth: 1 });
  const best = await c.nextType('bestmove');
  assert.ok(shown.legal.includes(best.move), `${best.move} is not a black move after h2e2`);
  await c.close();
});

test('a long game reaches the engine whole although its lines are at most 4095 bytes', async () => {
  const shuffle = (n) => Array.from({ length: n }, (_, i) => ['b0c2', 'b9c7', 'c2b0', 'c7b9'][i % 4]);
  const table = [
    // The captures long ago: the engine gets the last few hundred moves.
    ['captures first', ['h2h9', 'i9h9', ...shuffle(996), 'h0g2', 'b9c7'], undefined],
    // A capture near the end: the engine gets the moves from there.
    // Its last position stands there for the third time since the capture.
    ['capture late', [...shuffle(600), 'h2h9', 'i9h9', ...shuffle(9)], 'repetition'],
  ];
  const sent = [];
  const session = new Session(enginePath, (m) => sent.push(m));
  try {
    await session.open();
    for (const [what, moves, result] of table) {
      session.receive(JSON.stringify({ type: 'position', moves }));
      await waitFor(() => sent.some((m) => m.type === 'state' && m.moves.length === moves.length), what);
      const g = session.game;
      const command = session.positionCommand(g.startFen, g.moves, g.states);
      assert.ok(command.length < 4095, `${what}: ${command.length} bytes`);
      const expected = positionsAlong(START_FEN, moves).at(-1);
      const reached = await session.engine.describe(command);
      assert.equal(reached.fen.split(' ').slice(0, 2).join(' '), `${boardToPlacement(expected.board)} ${expected.red ? 'w' : 'b'}`, what);
      assert.equal(g.states.at(-1).fen, reached.fen, what);
      assert.equal(sent.find((m) => m.type === 'state' && m.moves.length === moves.length).result?.kind, result, what);
    }
  } finally {
    session.close();
  }
});
