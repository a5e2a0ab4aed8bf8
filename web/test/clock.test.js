// The game clock, driven by made-up times: no test waits.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  parseTimeControl, createClock, clockAt, clockStart, clockMove, clockPause, clockResume,
  clockRemaining, clockFlag, clockGoParams, formatClock,
} from '../src/clock.js';

test('time controls as written on the menu', () => {
  const cases = [
    ['5+3', { baseMs: 300000, incrementMs: 3000 }],
    ['10+5', { baseMs: 600000, incrementMs: 5000 }],
    [' 30 + 0 ', { baseMs: 1800000, incrementMs: 0 }],
    ['0.5+0.1', { baseMs: 30000, incrementMs: 100 }],
    ['5', null], ['+3', null], ['0+5', null], ['5+-1', null], ['five+3', null], [undefined, null],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseTimeControl(text), want, String(text));
});

test('a 5+3 game: time runs for the side to move only, a move adds the increment', () => {
  const t0 = 1000;
  let c = clockStart(createClock({ baseMs: 300000, incrementMs: 3000 }), t0);
  // Ten seconds of red's thought: red 290 s, black untouched.
  assert.deepEqual(clockRemaining(c, t0 + 10000), { red: 290000, black: 300000 });
  c = clockMove(c, t0 + 10000);
  assert.equal(c.turn, 'black');
  assert.deepEqual(clockRemaining(c, t0 + 10000), { red: 293000, black: 300000 });
  // Black thinks 25.5 s and moves.
  c = clockMove(c, t0 + 35500);
  assert.deepEqual(clockRemaining(c, t0 + 35500), { red: 293000, black: 277500 });
  // Red thinks 4 s, then the game is paused for a long time; nothing runs.
  c = clockPause(c, t0 + 39500);
  assert.equal(c.status, 'paused');
  assert.deepEqual(clockRemaining(c, t0 + 9e6), { red: 289000, black: 277500 });
  assert.throws(() => clockMove(c, t0 + 9e6), /paused/);
  c = clockResume(c, t0 + 9e6);
  c = clockMove(c, t0 + 9e6 + 1000);
  assert.deepEqual(clockRemaining(c, t0 + 9e6 + 1000), { red: 291000, black: 277500 });
  // Looking at the clock changes nothing: the same times asked twice agree.
  assert.deepEqual(clockRemaining(c, t0 + 9e6 + 2000), clockRemaining(c, t0 + 9e6 + 2000));
  assert.deepEqual(clockRemaining(c, t0 + 9e6 + 2000), { red: 291000, black: 276500 });
});

test('a time from before the last one counts as none', () => {
  const running = clockStart(createClock({ baseMs: 60000 }), 5000);
  // The source stepped back a second: red has used nothing, and the time
  // runs again from 5000, not from the earlier reading.
  const back = clockAt(running, 4000);
  assert.deepEqual(back.remaining, { red: 60000, black: 60000 });
  assert.deepEqual(clockRemaining(back, 6000), { red: 59000, black: 60000 });
});

test('the flag falls for the side whose time reaches zero, and stays down', () => {
  const t0 = 50;
  let c = clockStart(createClock({ baseMs: 60000, incrementMs: 0 }), t0);
  c = clockMove(c, t0 + 20000); // red 40 s left
  assert.equal(clockFlag(c, t0 + 20000 + 59999), null);
  assert.equal(clockFlag(c, t0 + 20000 + 60000), 'black');
  // A move after the flag fell does not save black.
  const late = clockMove(c, t0 + 20000 + 61000);
  assert.equal(late.status, 'flagged');
  assert.equal(late.flagged, 'black');
  assert.deepEqual(clockRemaining(late, t0 + 1e6), { red: 40000, black: 0 });
  // Black to move first: after its move red's time runs out.
  const b = clockStart(createClock({ baseMs: 1000, turn: 'black' }), 0);
  assert.equal(clockFlag(clockMove(b, 500), 1500), 'red');
});

test('what "go" needs, in whole milliseconds, red being white', () => {
  let c = clockStart(createClock({ baseMs: 600000, incrementMs: 5000 }), 0);
  c = clockMove(c, 1234.6);
  const p = clockGoParams(c, 11234.6 + 0.3);
  assert.deepEqual(p, {
    wtime: 603765, // 600000 - 1234.6 + 5000, rounded down
    btime: 589999, // 600000 - 10000.3, rounded down
    winc: 5000,
    binc: 5000,
    line: 'go wtime 603765 btime 589999 winc 5000 binc 5000',
  });
  // A fallen flag asks for no negative time.
  assert.equal(clockGoParams(c, 1e9).btime, 0);
});

test('wrong uses of the clock are refused', () => {
  assert.throws(() => createClock({ baseMs: 0 }), /positive base/);
  assert.throws(() => createClock({ baseMs: 1000, incrementMs: -1 }), /positive base/);
  assert.throws(() => createClock({ baseMs: 1000, turn: 'blue' }), /no side/);
  const ready = createClock({ baseMs: 1000 });
  assert.throws(() => clockMove(ready, 0), /ready/);
  assert.throws(() => clockStart(clockStart(ready, 0), 1), /running/);
  // Pausing twice or resuming a running clock changes nothing.
  const running = clockStart(ready, 0);
  assert.equal(clockResume(running, 10), running);
  const paused = clockPause(running, 100);
  assert.equal(clockPause(paused, 500).remaining.red, 900);
});

test('clock faces', () => {
  const cases = [
    [300000, '5:00'], [299001, '4:59'], [61000, '1:01'], [10000, '0:10'], [9999, '0:09.9'],
    [450, '0:00.4'], [0, '0:00.0'], [-5, '0:00.0'], [3723000, '1:02:03'],
  ];
  for (const [ms, text] of cases) assert.equal(formatClock(ms), text, String(ms));
});
