// The pure parts of the game flow: which sound a move makes and when the
// engine takes a draw.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { soundOf, acceptsDraw, DRAW_MARGIN } from '../src/flow.js';
import { START_FEN } from '../src/xiangqi.js';

test('a move sounds as a check before a capture, a capture before a quiet move', () => {
  const LONE = '4k4/9/9/9/9/9/9/9/R8/3K5 w - - 0 1';
  const cases = [
    ['a quiet move', START_FEN, ['h2e2'], 'move'],
    ['the cannon jumps the screen onto the horse', START_FEN, ['h2h9'], 'capture'],
    ['the chariot takes it back', START_FEN, ['h2h9', 'i9h9'], 'capture'],
    ['a chariot onto the king\'s file', LONE, ['a1e1'], 'check'],
    ['a chariot beside the king\'s file', LONE, ['a1d1'], 'move'],
    // Taking the guard and checking at once: the check is what matters.
    ['a capture that checks', '4k4/9/9/9/9/9/9/9/R3p4/3K5 w - - 0 1', ['a1e1'], 'check'],
    // The cannon checks over a screen, its own soldier.
    ['a cannon behind a screen', '4k4/9/9/9/9/4P4/9/9/9/3K1C3 w - - 0 1', ['f0e0'], 'check'],
  ];
  for (const [what, fen, moves, sound] of cases) assert.equal(soundOf(fen, moves), sound, what);
});

test('the engine takes a draw when it is no better than the margin, by its own view', () => {
  const cases = [
    // [what, red's view, the engine's side, taken]
    ['level', { pawns: 0 }, 'black', true],
    ['the engine just inside the margin as black', { pawns: -DRAW_MARGIN }, 'black', true],
    ['the engine just past the margin as black', { pawns: -DRAW_MARGIN - 0.01 }, 'black', false],
    ['the engine just past the margin as red', { pawns: DRAW_MARGIN + 0.01 }, 'red', false],
    ['the engine a rook up as red', { pawns: 9 }, 'red', false],
    ['the engine losing', { pawns: 6 }, 'black', true],
    ['the rule wins for the engine', { rule: 'red' }, 'red', false],
    ['the rule wins for the person', { rule: 'red' }, 'black', true],
    ['no score', null, 'black', false],
  ];
  for (const [what, value, side, taken] of cases) assert.equal(acceptsDraw(value, side), taken, what);
});
