// The server against the real engine: message checking, one engine per
// connection and its end, the game outcomes, and a killed engine.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import fs from 'node:fs';
import os from 'node:os';
import { spawn, execFileSync } from 'node:child_process';
import path from 'node:path';
import WebSocket from 'ws';
import { startServer, Client, alive, waitFor, webDir, enginePath, WAIT_MS } from './helpers.js';
import { Session } from '../lib/session.js';
import { START_FEN, positionsAlong, boardToPlacement, squareOf } from '../src/xiangqi.js';

let server;
before(async () => {
  // The server is tested with the page it is meant to serve.
  execFileSync(process.execPath, [path.join(webDir, 'build.js')], { stdio: 'ignore' });
  server = await startServer();
});
after(async () => { await server.stop(); });

async function connect() {
  const c = new Client(server.port);
  await c.opened;
  const hello = await c.nextType('hello');
  const state = await c.nextType('state');
  return { c, hello, state };
}

test('every malformed or illegal message is answered with its own error and the connection goes on', async () => {
  const { c, state } = await connect();
  assert.equal(state.legal.length, 44);
  const oversized = JSON.stringify({ type: 'position', moves: Array(20000).fill('h2e2') });
  // 30000 characters of three bytes each in UTF-8: under the limit if
  // characters were counted, over it in bytes.
  const wide = JSON.stringify({ type: 'newgame', fen: '马'.repeat(30000) });
  const cases = [
    ['not JSON', '{"type": ', 'not JSON'],
    ['a list', '[1, 2]', 'a message is a JSON object, not a list'],
    ['a number', '5', 'a message is a JSON object, not a number'],
    ['unknown type', { type: 'launch' }, 'unknown message type "launch"'],
    ['no type', { move: 'h2e2' }, '"type" is missing'],
    ['move of five characters', { type: 'move', move: 'h2e2e' }, '"move": "h2e2e" is not a move: a move is four characters like h2e2'],
    ['move off the board', { type: 'move', move: 'j2e2' }, '"move": "j2e2" is not a move: "j2" is not a point (files a to i, ranks 0 to 9)'],
    ['no move', { type: 'move' }, '"move" is missing'],
    // The chariot on a0 is blocked by its own soldier on a3.
    ['illegal move', { type: 'move', move: 'a0a5' }, 'illegal move a0a5: the red chariot on a0 cannot go to a5'],
    ['moving the other side', { type: 'move', move: 'h9g7' }, 'illegal move h9g7: red is to move and the horse on h9 is black'],
    ['moving from an empty point', { type: 'move', move: 'e4e5' }, 'illegal move e4e5: no piece on e4'],
    ['FEN with other letters', { type: 'newgame', fen: 'hello world' }, 'not a FEN: "h" is neither a piece letter (rnbakcp, RNBAKCP) nor a count of empty points'],
    ['FEN with three ranks', { type: 'newgame', fen: '4k4/9/4K4 w - - 0 1' }, 'not a FEN: 3 ranks, not 10'],
    ['FEN with a short rank', { type: 'position', fen: 'rnbakabn/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1', moves: [] },
      'not a FEN: rank 9 "rnbakabn" has 8 points, not 9'],
    ['FEN with a long rank', { type: 'newgame', fen: 'rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C2/9/RNBAKABNR w' },
      'not a FEN: rank 2 "1C5C2" has 10 points, not 9'],
    ['FEN without the side to move', { type: 'newgame', fen: '4k4/9/9/9/9/9/9/9/9/4K4' }, 'not a FEN: the side to move is missing, not w or b'],
    ['FEN with red as r', { type: 'newgame', fen: '4k4/9/9/9/9/9/9/9/9/4K4 r' }, 'not a FEN: the side to move is "r", not w or b'],
    // The engine reads lines: a line feed would start a command of its own.
    ['FEN carrying a command', { type: 'newgame', fen: '4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1\nquit' },
      'not a FEN: "- - 0 1\\nquit" after the side to move'],
    ['FEN of a board without generals', { type: 'newgame', fen: '9/9/9/9/9/9/9/9/9/9 w - - 0 1' }, 'This position cannot be set up: red has no general.'],
    // Red to move while the black general stands in the red chariot's line.
    ['FEN with the side that moved in check', { type: 'newgame', fen: '3k5/9/9/9/9/9/9/9/9/3RK4 w - - 0 1' },
      'This position cannot be set up: the engine calls it an impossible position, for example because the side that has just moved is left in check.'],
    // The cannon on e2 has two screens (e3, e6) before the general on e9.
    ['illegal move inside a line', { type: 'position', moves: ['h2e2', 'h9g7', 'e2e9'] }, 'illegal move e2e9 at ply 3: the red cannon on e2 cannot go to e9'],
    ['moves not a list', { type: 'position', moves: 'h2e2' }, '"moves" is a list of moves, not "h2e2"'],
    ['no moves', { type: 'position' }, '"moves" is missing'],
    ['a word in the moves', { type: 'position', moves: ['h2e2', 'h9g'] }, '"moves" item 2: "h9g" is not a move: a move is four characters like h2e2'],
    ['too many moves', { type: 'position', moves: Array(1001).fill('h2e2') }, '"moves" has 1001 moves, at most 1000'],
    ['two limits', { type: 'go', depth: 2, movetime: 100 }, '"go" takes one limit, not depth and movetime'],
    ['no limit', { type: 'go' }, '"go" needs a limit: movetime, depth or nodes'],
    ['a clock and a depth', { type: 'go', wtime: 1000, btime: 1000, depth: 2 }, '"go" takes one limit, not a clock and depth'],
    ['a clock for one side', { type: 'go', wtime: 1000, winc: 100 }, '"go" on a clock needs both "wtime" and "btime"'],
    ['a negative clock', { type: 'go', wtime: 1000, btime: -5 }, '"btime" is 0 to 86400000 ms, not -5'],
    ['an increment in seconds text', { type: 'go', wtime: 1000, btime: 1000, binc: '3' }, '"binc" is 0 to 86400000 ms, not "3"'],
    ['depth 0', { type: 'go', depth: 0 }, '"depth" is 1 to 64, not 0'],
    ['movetime under 10 ms', { type: 'go', movetime: 5 }, '"movetime" is 10 to 600000 ms, not 5'],
    ['nodes as text', { type: 'go', nodes: '100' }, '"nodes" is 1 to 1000000000, not "100"'],
    ['skill out of range', { type: 'go', depth: 1, skill: 21 }, '"skill" is 0 to 20, not 21'],
    ['too many lines', { type: 'analyse', multipv: 6 }, '"multipv" is 1 to 5, not 6'],
    ['search name not a number', { type: 'go', depth: 1, id: 'x' }, '"id" is a whole number 0 to 2147483647, not "x"'],
    ['search name past 31 bits', { type: 'go', depth: 1, id: 2 ** 31 }, '"id" is a whole number 0 to 2147483647, not 2147483648'],
    ['oversized', oversized, `message too long (${oversized.length} bytes, at most 65536)`],
    ['wide characters', wide, `message too long (${wide.length + 2 * 30000} bytes, at most 65536)`],
    ['a megabyte', 'x'.repeat(1 << 20), 'message too long (1048576 bytes, at most 65536)'],
    ['a binary frame', Buffer.from('{"type":"stop"}'), 'messages are JSON text, not binary'],
  ];
  for (const [what, msg, message] of cases) {
    c.send(msg);
    // The very next message, whatever its type: nothing else is answered.
    assert.deepEqual(await c.next(() => true), { type: 'error', message }, what);
  }
  // Nothing above changed the game: the first legal move still plays.
  c.send({ type: 'move', move: 'h2e2' });
  const after = await c.next(() => true);
  assert.equal(after.type, 'state');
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
  assert.equal(info.ply, 0);
  assert.ok(info.depth >= 1 && info.depth <= 3, `depth ${info.depth}`);
  assert.ok(Number.isInteger(info.score.cp ?? info.score.mate), JSON.stringify(info.score));
  assert.ok(state.legal.includes(info.pv[0]), `line ${info.pv}`);
  const best = await c.nextType('bestmove');
  assert.ok(state.legal.includes(best.move), best.move);
  const after = await c.nextType('state');
  assert.deepEqual(after.moves, [best.move]);
  assert.equal(after.turn, 'black');
  // The move was played on the board, as the page's own rules play it.
  assert.equal(after.fen.split(' ')[0], boardToPlacement(positionsAlong(START_FEN, [best.move])[1].board));
  await c.close();
});

// Without its clock reaching the engine a "go" would have no limit and the
// search no end: a move comes back only if the engine shares out its time.
test('on a clock the engine shares out its own time and plays for either side', async () => {
  const { c, state } = await connect();
  c.send({ type: 'go', id: 1, wtime: 3000, btime: 3000, winc: 100, binc: 100 });
  const first = await c.next((m) => m.type === 'bestmove' && m.id === 1, 'red\'s move on the clock');
  assert.ok(state.legal.includes(first.move), first.move);
  const after = await c.nextType('state');
  assert.equal(after.turn, 'black');
  c.send({ type: 'go', id: 2, wtime: 3000, btime: 2000 });
  const second = await c.next((m) => m.type === 'bestmove' && m.id === 2, 'black\'s move on the clock');
  assert.ok(after.legal.includes(second.move), second.move);
  assert.equal(second.applied, true);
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
    ['3k5/9/9/9/9/9/9/9/9/3RK4 b - - 0 1', [], 'checkmate', 'red', 'Black is checkmated: Red wins'],
    // Black to move with no move and not in check: still a loss.
    ['3k5/2R6/4R4/9/9/9/9/9/9/4K4 b - - 0 1', [], 'stalemate', 'red', 'Black is stalemated: Red wins'],
    // The knights go out and back twice: the start position a third time.
    [undefined, ['h0g2', 'h9g7', 'g2h0', 'g7h9', 'h0g2', 'h9g7', 'g2h0', 'g7h9'], 'repetition', null,
      'Draw by repetition (the same position a third time)'],
    // The red chariot checks on rank 9 and rank 8 in turn while the general
    // steps between d9 and d8: red checked with every move and loses.
    ['3k5/R8/9/9/9/9/9/9/9/4K4 w - - 0 1', ['a8a9', 'd9d8', 'a9a8', 'd8d9', 'a8a9', 'd9d8', 'a9a8', 'd8d9'], 'perpetual-check', 'black',
      'Red loses by the repetition rule: the same position a third time, and Red gave check with every move since it first stood (Black wins)'],
    // The same on the mirrored board, black checking: black loses.
    ['4k4/9/9/9/9/9/9/9/r8/5K3 b - - 0 1', ['a1a0', 'f0f1', 'a0a1', 'f1f0', 'a1a0', 'f0f1', 'a0a1', 'f1f0'], 'perpetual-check', 'red',
      'Black loses by the repetition rule: the same position a third time, and Black gave check with every move since it first stood (Red wins)'],
    // One check in each cycle, one quiet chariot move: a draw.
    ['3k5/9/R8/9/9/9/9/9/9/4K4 w - - 0 1', ['a7a9', 'd9d8', 'a9a7', 'd8d9', 'a7a9', 'd9d8', 'a9a7', 'd8d9'], 'repetition', null,
      'Draw by repetition (the same position a third time)'],
    // Not two equal cycles. The chariot's first move from the position that
    // comes back (a8a7, rank 7 while the general is on rank 9) gives no
    // check; every later red move does (a7a8, a9a8 along rank 8 to d8,
    // a8a9 along rank 9 to d9). Red did not check with every move since the
    // position first stood: a draw.
    ['3k5/R8/9/9/9/9/9/9/9/5K3 w - - 0 1', ['a8a7', 'd9d8', 'a7a8', 'd8d9', 'a8a9', 'd9d8', 'a9a8', 'd8d9'], 'repetition', null,
      'Draw by repetition (the same position a third time)'],
    // A quiet chariot move (a7a8, the general on e9) now comes just before
    // the position first stands (the general steps to d9 after it), and from
    // there red checks with every move: red loses. No other position stands
    // three times.
    ['4k4/9/R8/9/9/9/9/9/9/5K3 w - - 0 1', ['a7a8', 'e9d9', 'a8a9', 'd9d8', 'a9a8', 'd8d9', 'a8a9', 'd9d8', 'a9a8', 'd8d9'], 'perpetual-check', 'black',
      'Red loses by the repetition rule: the same position a third time, and Red gave check with every move since it first stood (Black wins)'],
  ];
  for (const [fen, moves, kind, winner, text] of table) {
    c.send({ type: 'position', fen, moves });
    assert.deepEqual((await c.nextType('state')).result, { kind, winner, text });
  }
  c.send({ type: 'position', fen: '3k5/9/9/9/9/9/9/9/9/3RK4 b - - 0 1', moves: [] });
  assert.deepEqual((await c.nextType('state')).checkers, ['d0']);
  c.send({ type: 'go', depth: 1 });
  assert.equal((await c.nextType('error')).message, 'no legal move: the game is over');
  // Two plies short of the third time: no result yet.
  c.send({ type: 'position', moves: ['h0g2', 'h9g7', 'g2h0', 'g7h9', 'h0g2', 'h9g7'] });
  assert.equal((await c.nextType('state')).result, null);
  await c.close();
});

test('a killed engine is replaced with the game and the settings, once told, and a search it was running is run again', async () => {
  const { c, hello } = await connect();
  c.send({ type: 'position', moves: ['h2e2', 'h9g7'] });
  await c.nextType('state');
  process.kill(hello.pid, 'SIGKILL');
  const again = await c.nextType('hello');
  assert.notEqual(again.pid, hello.pid);
  assert.match((await c.nextType('restarted')).message, /The engine stopped \(signal SIGKILL\).*the game goes on/);
  // The server's log tells when and how the engine ended.
  await waitFor(() => new RegExp(`^\\d{4}-\\d\\d-\\d\\dT[\\d:.]+Z engine ${hello.pid} ended \\(signal SIGKILL\\)$`, 'm').test(server.output()), 'the log line of the killed engine');
  // The game goes on where it was.
  c.send({ type: 'move', move: 'h0g2', id: 3 });
  const state = await c.nextType('state');
  assert.deepEqual(state.moves, ['h2e2', 'h9g7', 'h0g2']);
  assert.equal(state.id, 3);
  // Killed in the middle of a long search for its move: a new engine makes it.
  c.send({ type: 'go', movetime: 3000, skill: 20, id: 4 });
  assert.equal((await c.nextType('info')).id, 4);
  process.kill(again.pid, 'SIGKILL');
  const third = await c.nextType('hello');
  await c.nextType('restarted');
  const best = await c.nextType('bestmove');
  assert.equal(best.id, 4);
  assert.equal(best.applied, true);
  const after = await c.nextType('state');
  assert.deepEqual(after.moves.slice(0, 3), ['h2e2', 'h9g7', 'h0g2']);
  assert.equal(after.moves.length, 4);
  assert.ok(alive(third.pid));
  // Told once per end: no error about the lost search.
  assert.equal(c.messages.filter((m) => m.type === 'error' || m.type === 'restarted').length, 0, JSON.stringify(c.messages));
  await c.close();
});

test('"move now" while the engine chooses its move plays the best move found so far, a plain stop drops it', async () => {
  const { c } = await connect();
  // Ten minutes a move: only the stop can end this search within the test.
  c.send({ type: 'go', movetime: 600000, id: 9 });
  await c.nextType('info');
  c.send({ type: 'stop', movenow: true });
  const best = await c.nextType('bestmove');
  assert.equal(best.id, 9);
  assert.equal(best.applied, true);
  assert.deepEqual((await c.nextType('state')).moves, [best.move]);
  // A plain stop drops the move: the person took the turn back.
  c.send({ type: 'go', movetime: 600000, id: 11 });
  await c.next((m) => m.type === 'info' && m.id === 11);
  c.send({ type: 'stop' });
  const dropped = await c.nextType('bestmove');
  assert.equal(dropped.id, 11);
  assert.equal(dropped.applied, false);
  // Stop in analysis drops the search and plays nothing.
  c.send({ type: 'analyse', multipv: 1, id: 10 });
  c.send({ type: 'stop' });
  const ended = await c.nextType('bestmove');
  assert.equal(ended.id, 10);
  assert.equal(ended.applied, false);
  await c.close();
});

test('the FEN of each state counts the moves and the plies without capture from the start FEN', async () => {
  const { c } = await connect();
  const start = 'rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 6 12';
  // The cannon takes the horse on b9 at the third ply and the chariot takes
  // it back: the count starts again; then a cannon takes a soldier.
  const line = ['h2e2', 'c6c5', 'b2b9', 'a9b9', 'e2e6', 'h9g7'];
  const tails = ['w - - 6 12', 'b - - 7 12', 'w - - 8 13', 'b - - 0 13', 'w - - 0 14', 'b - - 0 14', 'w - - 1 15'];
  const table = tails.map((tail, i) => [line.slice(0, i), tail]);
  for (const [moves, tail] of table) {
    c.send({ type: 'position', fen: start, moves });
    const state = await c.nextType('state');
    assert.equal(state.fen.split(' ').slice(1).join(' '), tail, moves.join(' '));
  }
  // Black to move first: the number goes up after black's move.
  c.send({ type: 'position', fen: '4k4/9/9/9/9/9/9/9/4R4/5K3 b - - 0 1', moves: ['e9d9', 'e1e2'] });
  assert.equal((await c.nextType('state')).fen, '3k5/9/9/9/9/9/9/4R4/9/5K3 b - - 2 2');
  await c.close();
});

test('impossible positions are refused with a reason, and the game before them stays', async () => {
  const { c } = await connect();
  c.send({ type: 'position', moves: ['h2e2'] });
  await c.nextType('state');
  const table = [
    // Nothing between the generals on the e file, either side to move.
    ['4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1', 'the generals face each other on the e file with nothing between them'],
    ['4k4/9/9/9/9/9/9/9/9/4K4 b - - 0 1', 'the generals face each other on the e file with nothing between them'],
    ['3k5/9/9/9/9/9/9/9/9/4KB3 w - - 0 1', 'a red elephant can never stand on f0'],
    ['3k5/9/9/9/9/9/9/9/4A4/4K4 w - - 0 1', null],
    ['3k5/9/9/9/9/9/9/9/3A5/4K4 w - - 0 1', 'a red advisor can never stand on d1'],
    ['3k5/4a4/9/9/9/9/9/9/9/4K4 w - - 0 1', null],
    ['3k5/9/4a4/9/9/9/9/9/9/4K4 w - - 0 1', 'a black advisor can never stand on e7'],
    ['3k5/9/9/9/9/9/P8/9/9/4K4 w - - 0 1', null],
    ['3k5/9/9/9/9/9/1P7/9/9/4K4 w - - 0 1', 'a red soldier can never stand on b3'],
    ['3k5/9/9/9/9/9/9/P8/9/4K4 w - - 0 1', 'a red soldier can never stand on a2'],
    ['3k5/9/9/1p7/9/9/9/9/9/4K4 w - - 0 1', 'a black soldier can never stand on b6'],
    ['3k5/9/9/9/9/9/9/9/9/5K3 w - - 0 1', null],
    ['9/9/9/9/9/9/9/9/9/4K4 w - - 0 1', 'black has no general'],
    ['3k5/9/9/9/9/9/9/9/9/RRRK5 w - - 0 1', 'red has 3 chariots and a set has 2'],
    ['3k5/9/9/9/9/P1P1P1P1P/P8/9/9/4K4 w - - 0 1', 'red has 6 soldiers and a set has 5'],
    ['3k5/9/9/9/9/9/9/9/9/4K2K1 w - - 0 1', 'a red general can never stand on h0'],
  ];
  for (const [fen, reason] of table) {
    c.send({ type: 'newgame', fen, id: 5 });
    const answer = await c.next((m) => m.type === 'state' || m.type === 'error', fen);
    if (reason === null) {
      assert.equal(answer.type, 'state', `${fen}: ${answer.message}`);
      c.send({ type: 'position', moves: ['h2e2'], fen: START_FEN });
      assert.deepEqual((await c.nextType('state')).moves, ['h2e2']);
      continue;
    }
    assert.deepEqual(answer, { type: 'error', id: 5, message: `This position cannot be set up: ${reason}.` }, fen);
  }
  // The refused positions left the game as it was: the next move follows h2e2.
  c.send({ type: 'move', move: 'h9g7' });
  assert.deepEqual((await c.nextType('state')).moves, ['h2e2', 'h9g7']);
  await c.close();
});

test('a server restarted on its port takes back the game a page kept', async () => {
  const first = await startServer();
  let second = null;
  try {
    const fen = '2bak4/9/2n1b4/p1p1p1p1p/9/9/P1P1P1P1P/2N1B4/9/2BAKA3 w - - 3 17';
    const moves = ['a3a4', 'c6c5'];
    const a = new Client(first.port);
    await a.opened;
    await a.nextType('state');
    a.send({ type: 'position', fen, moves, id: 1 });
    const before = await a.nextType('state');
    await first.stop();
    assert.ok([1001, 1006].includes(await a.closed), 'the page sees its socket close');
    second = await startServer(['--port', String(first.port)]);
    // What the page sends when it is back: its kept line.
    const b = new Client(second.port);
    await b.opened;
    await b.nextType('hello');
    await b.nextType('state');
    b.send({ type: 'position', fen, moves, id: 2 });
    const after = await b.nextType('state');
    assert.deepEqual({ ...after, id: 1 }, before);
    assert.equal(after.fen.split(' ').slice(1).join(' '), 'w - - 5 18');
    await b.close();
  } finally {
    await first.stop();
    if (second) await second.stop();
  }
});

test('connections past the limit are refused until one closes', async () => {
  const small = await startServer(['--max-connections', '2']);
  try {
    const open = [];
    for (let i = 0; i < 2; i++) {
      const c = new Client(small.port);
      await c.nextType('hello');
      open.push(c);
    }
    const extra = new Client(small.port);
    assert.deepEqual(await extra.nextType('error'), {
      type: 'error', fatal: true, message: 'too many boards open (at most 2): close another tab and reload',
    });
    assert.equal(await extra.closed, 1013);
    // A closed one frees its place.
    await open[0].close();
    await waitFor(async () => {
      const c = new Client(small.port);
      const first = await c.next(() => true);
      await c.close();
      return first.type === 'hello';
    }, 'a place frees up');
    await open[1].close();
  } finally {
    await small.stop();
  }
});

// The HTTP status of a socket opened with `origin`: 101 when let in.
function originStatus(port, origin) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, origin === undefined ? {} : { origin });
    ws.on('upgrade', (res) => { resolve(res.statusCode); ws.close(); });
    ws.on('unexpected-response', (req, res) => { resolve(res.statusCode); req.destroy(); });
    ws.on('error', (err) => { if (err.message !== 'WebSocket was closed before the connection was established') reject(err); });
  });
}

test('only the server\'s own page may open a socket: lookalike origins are refused', async () => {
  const { port } = server;
  const otherPort = port === 65535 ? port - 1 : port + 1;
  const cases = [
    [`http://127.0.0.1:${port}`, 101],
    [`http://localhost:${port}`, 101],
    // No Origin at all: a program, not a page of some site.
    [undefined, 101],
    ['http://example.com', 401],
    // Names that begin like ours but are another site's.
    ['http://localhost.evil.example', 401],
    ['http://127.0.0.1.nip.io', 401],
    [`http://127.0.0.1:${port}.evil.example`, 401],
    [`http://localhost:${port}.evil.example`, 401],
    [`http://127.0.0.1:${port}@evil.example`, 401],
    // Our host, but another scheme, another port or none (a browser names
    // every port but 80): another origin.
    [`https://127.0.0.1:${port}`, 401],
    [`http://127.0.0.1:${otherPort}`, 401],
    [`http://localhost:${otherPort}`, 401],
    [`http://127.0.0.1:${port}0`, 401],
    ['http://127.0.0.1', 401],
    ['http://localhost', 401],
    // A sandboxed frame or a file: page.
    ['null', 401],
  ];
  for (const [origin, status] of cases) assert.equal(await originStatus(port, origin), status, String(origin));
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

// One request written as raw bytes, so that its target reaches the server as
// written (fetch and the URL class would resolve "..", "%2e" and "\" first).
function rawRequest(port, target, method = 'GET') {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(WAIT_MS, () => socket.destroy(new Error(`no end of the answer to ${method} ${target}`)));
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('end', () => {
      const text = Buffer.concat(chunks).toString('latin1');
      const split = text.indexOf('\r\n\r\n');
      const status = Number(/^HTTP\/1\.1 (\d{3}) /.exec(text)?.[1]);
      resolve({ status, head: text.slice(0, split), body: split < 0 ? '' : text.slice(split + 4) });
    });
    socket.write(`${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
  });
}

test('the bundled page is served: the three files it is made of, byte for byte', async () => {
  const base = `http://127.0.0.1:${server.port}`;
  const files = [
    ['/', 'index.html', 'text/html; charset=utf-8'],
    ['/index.html', 'index.html', 'text/html; charset=utf-8'],
    ['/?from=bookmark', 'index.html', 'text/html; charset=utf-8'],
    ['/main.js', 'main.js', 'text/javascript; charset=utf-8'],
    ['/main.css', 'main.css', 'text/css; charset=utf-8'],
  ];
  for (const [url, file, type] of files) {
    const res = await fetch(base + url);
    assert.equal(res.status, 200, url);
    assert.equal(res.headers.get('content-type'), type, url);
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), fs.readFileSync(path.join(webDir, 'dist', file)), url);
  }
  // What the page itself asks for is there.
  const html = await (await fetch(base + '/')).text();
  const wanted = [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(wanted.sort(), ['main.css', 'main.js']);
  const head = await fetch(base + '/main.js', { method: 'HEAD' });
  assert.equal(head.status, 200);
  assert.equal(Number(head.headers.get('content-length')), fs.statSync(path.join(webDir, 'dist', 'main.js')).size);
  assert.equal((await head.arrayBuffer()).byteLength, 0);
  const post = await fetch(base + '/', { method: 'POST', body: 'x' });
  assert.equal(post.status, 405);
  assert.equal((await fetch(base + '/favicon.ico')).status, 204);
  for (const url of ['/server.js', '/dist/main.js', '/main.js.map', '/ws']) {
    const res = await fetch(base + url);
    assert.equal(res.status, 404, url);
    assert.equal(await res.text(), 'not found\n', url);
  }
});

test('without a bundled page the server says how to build it and still serves nothing else', async () => {
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-nopage-'));
  const bare = await startServer(['--page', empty]);
  try {
    for (const url of ['/', '/main.js', '/main.css']) {
      const res = await fetch(`http://127.0.0.1:${bare.port}${url}`);
      assert.equal(res.status, 500, url);
      assert.match(await res.text(), /^the page is not built \(.*\): run "make play" or "npm run build" in web\/\n$/, url);
    }
    const other = await fetch(`http://127.0.0.1:${bare.port}/../server.js`);
    assert.equal(other.status, 404);
    // The sockets still start engines.
    const c = new Client(bare.port);
    assert.equal((await c.nextType('state')).legal.length, 44);
    await c.close();
  } finally {
    await bare.stop();
    fs.rmSync(empty, { recursive: true, force: true });
  }
});

test('no request target reaches a file outside the page, however it is spelt', async () => {
  const absolute = path.join(webDir, 'server.js');
  // 404: a path that is not one of the page's; 400: not a path at all, left
  // unread by Node's HTTP parser (a relative target, a backslash first) or
  // refused by the server (absolute form, "*").
  const cases = [
    ['/../server.js', 404],
    ['/../package.json', 404],
    ['/../../README.md', 404],
    ['/dist/../server.js', 404],
    ['/main.js/../../server.js', 404],
    ['/%2e%2e/server.js', 404],
    ['/%2E%2E/package.json', 404],
    ['/..%2fserver.js', 404],
    ['/%2e%2e%2fpackage.json', 404],
    ['/..%5cserver.js', 404],
    ['/..\\server.js', 404],
    ['/..\\..\\README.md', 404],
    ['/%252e%252e/server.js', 404],
    ['/%252e%252e%252fserver.js', 404],
    ['/.%2e/.%2e/README.md', 404],
    // A page file by another spelling is not served either: nothing resolves dots.
    ['/%2e%2e/index.html', 404],
    ['/./main.js', 404],
    [absolute, 404],
    [`/${absolute}`, 404],
    ['/etc/passwd', 404],
    ['/%2Fetc%2Fpasswd', 404],
    // Not a valid URL: once this brought the server down.
    ['//[', 404],
    ['/%00', 404],
    ['../server.js', 400],
    ['\\..\\server.js', 400],
    [`http://127.0.0.1:${server.port}/../server.js`, 400],
    [`file://${absolute}`, 400],
    ['*', 400],
  ];
  for (const [target, status] of cases) {
    for (const method of ['GET', 'HEAD']) {
      const res = await rawRequest(server.port, target, method);
      assert.equal(res.status, status, `${method} ${target}: ${res.head}`);
      // No file comes back: only the fixed text of a 404, nothing with a 400.
      assert.equal(res.body, status === 404 && method === 'GET' ? 'not found\n' : '', `${method} ${target}`);
    }
  }
  // The server is still up and serves its page.
  assert.equal((await rawRequest(server.port, '/')).status, 200);
});

test('after an undo the engine searches the position shown, not the longer line', async () => {
  const { c } = await connect();
  c.send({ type: 'position', moves: ['h2e2', 'h9g7'] });
  await c.nextType('state');
  c.send({ type: 'position', moves: ['h2e2'] });
  assert.deepEqual((await c.nextType('state')).moves, ['h2e2']);
  c.send({ type: 'go', depth: 1 });
  const best = await c.nextType('bestmove');
  // After h2e2 black moves; after h2e2 h9g7 it would be red.
  const board = positionsAlong(START_FEN, ['h2e2'])[1].board;
  const from = squareOf(best.move.slice(0, 2));
  assert.match(board[from.rank][from.file], /^[rnbakcp]$/, `${best.move} is not a black move after h2e2`);
  await c.close();
});

test('a long game reaches the engine whole although its lines are at most 4095 bytes', async () => {
  const shuffle = (n) => Array.from({ length: n }, (_, i) => ['b0c2', 'b9c7', 'c2b0', 'c7b9'][i % 4]);
  const table = [
    // The captures long ago: the engine gets the last few hundred moves.
    ['captures first', ['h2h9', 'i9h9', ...shuffle(996), 'h0g2', 'b9c7'], null],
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
      assert.equal(g.states.at(-1).key, reached.fen.split(' ').slice(0, 2).join(' '), what);
      const { result: outcome } = sent.find((m) => m.type === 'state' && m.moves.length === moves.length);
      assert.equal(outcome === null ? null : outcome.kind, result, what);
    }
  } finally {
    session.close();
  }
});

// A command that comes while the analysis it follows is still being set up
// (no search running yet when it is received) must end that analysis too,
// not wait behind an endless search.
test('a position sent right after "analyse" is answered, the analysis ended', async () => {
  const { c } = await connect();
  for (let i = 0; i < 5; i++) {
    c.send({ type: 'analyse', multipv: 1 + (i % 2), id: 20 + i });
    c.send({ type: 'position', moves: i % 2 ? ['h2e2'] : [], id: 40 + i });
    const state = await c.next((m) => m.type === 'state' && m.id === 40 + i, `the state of position ${i}`);
    assert.deepEqual(state.moves, i % 2 ? ['h2e2'] : []);
  }
  await c.close();
});
