// Game review: losses worked out by hand on a made-up game, the edges of
// each class, and engine scores shown without absurd pawn counts.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { classifyMoves, summary, scoreFromUci, scoreText, graphValue, scoreValue } from '../src/review.js';

// Each position's red-view score and the engine's best move there. The
// losses, from the mover's side, by hand (cap 1000 for a mate):
//   ply 0 red   h2e2 = best                       -> 0
//   ply 1 black b9c7, best h9g7: 90 - 30          -> 60, inaccuracy
//   ply 2 red   a3a4, best h0g2: 90 - (-50)       -> 140, mistake
//   ply 3 black c6c5, best h9g7: 1000 - (-50)     -> 1050, blunder (lets red mate)
//   ply 4 red   b2b9, best h0g2: 1000 - 600       -> 400, blunder (lets the mate go)
//   ply 5 black a9a8 = best, the score still moves -> 0
//   ply 6 red   h0g2: no score after it           -> no loss
const POSITIONS = [
  { score: { cp: 20 }, best: 'h2e2' },
  { score: { cp: 30 }, best: 'h9g7' },
  { score: { cp: 90 }, best: 'h0g2' },
  { score: { cp: -50 }, best: 'h9g7' },
  { score: { mate: 5 }, best: 'h0g2' },
  { score: { cp: 600 }, best: 'a9a8' },
  { score: { cp: 900 }, best: 'i0h0' },
  null,
];
const MOVES = ['h2e2', 'b9c7', 'a3a4', 'c6c5', 'b2b9', 'a9a8', 'h0g2'];

test('a made-up game classified by hand', () => {
  const got = classifyMoves(POSITIONS, MOVES);
  assert.deepEqual(got.map((c) => [c.side, c.loss, c.kind, c.better]), [
    ['red', 0, null, null],
    ['black', 60, 'inaccuracy', 'h9g7'],
    ['red', 140, 'mistake', 'h0g2'],
    ['black', 1050, 'blunder', 'h9g7'],
    ['red', 400, 'blunder', 'h0g2'],
    ['black', 0, null, null],
    ['red', null, null, null],
  ]);
  assert.deepEqual(got.map((c) => c.move), MOVES);
  assert.deepEqual(summary(got), {
    red: { moves: 4, inaccuracy: 0, mistake: 1, blunder: 1, averageLoss: (0 + 140 + 400) / 3 },
    black: { moves: 3, inaccuracy: 1, mistake: 0, blunder: 1, averageLoss: (60 + 1050 + 0) / 3 },
  });
});

test('a game that starts with black to move gives black the first loss', () => {
  const positions = [{ score: { cp: 0 }, best: 'h9g7' }, { score: { cp: 200 }, best: 'h2e2' }, { score: { cp: 200 } }];
  const got = classifyMoves(positions, ['a6a5', 'h2e2'], { startRed: false });
  assert.deepEqual(got.map((c) => [c.side, c.loss, c.kind]), [['black', 200, 'mistake'], ['red', 0, null]]);
  assert.deepEqual(summary(got).red, { moves: 1, inaccuracy: 0, mistake: 0, blunder: 0, averageLoss: 0 });
});

test('class edges, gains, mates kept or traded, and chosen thresholds', () => {
  // [before, after, red's move, expected kind, expected loss]
  const cases = [
    [{ cp: 0 }, { cp: -49 }, null, 49],
    [{ cp: 0 }, { cp: -50 }, 'inaccuracy', 50],
    [{ cp: 0 }, { cp: -99 }, 'inaccuracy', 99],
    [{ cp: 0 }, { cp: -100 }, 'mistake', 100],
    [{ cp: 0 }, { cp: -299 }, 'mistake', 299],
    [{ cp: 0 }, { cp: -300 }, 'blunder', 300],
    // A better score than the engine's own is no loss.
    [{ cp: 0 }, { cp: 80 }, null, 0],
    // Mate in 3 traded for mate in 6 still wins: no loss.
    [{ mate: 3 }, { mate: 6 }, null, 0],
    // Mate thrown away for a big but ordinary lead.
    [{ mate: 3 }, { cp: 800 }, 'mistake', 200],
    // Walking into a mate from an even game, or losing a rule win.
    [{ cp: 0 }, { mate: -4 }, 'blunder', 1000],
    [{ rule: 'red' }, { cp: 0 }, 'blunder', 1000],
    // Ordinary scores are clamped at the cap too: a lead beyond it is no better.
    [{ cp: 3000 }, { cp: 1200 }, null, 0],
  ];
  for (const [before, after, kind, loss] of cases) {
    const [c] = classifyMoves([{ score: before, best: 'x' }, { score: after }], ['y']);
    assert.deepEqual([c.kind, c.loss], [kind, loss], JSON.stringify([before, after]));
  }
  const strict = classifyMoves([{ score: { cp: 0 } }, { score: { cp: -30 } }], ['y'], { thresholds: { inaccuracy: 20, mistake: 40, blunder: 80 } });
  assert.equal(strict[0].kind, 'inaccuracy');
  assert.throws(() => classifyMoves([], [], { thresholds: { mistake: 500 } }), /thresholds must rise/);
});

// The engine's repetition win is 29700 internal units less the height (30
// units a pawn), a perpetual chase 5000: what "cp" UCI reports for them.
const ruleWinCp = (height) => Math.trunc(((29700 - height) * 100) / 30);
const chaseCp = Math.trunc((5000 * 100) / 30);

test('engine scores as shown: pawns, mates and rule wins, never hundreds of pawns', () => {
  // [UCI score, red to move, red-view record, text, graph value]
  const cases = [
    [{ cp: 35 }, true, { cp: 35 }, '+0.35', 0.35],
    [{ cp: 35 }, false, { cp: -35 }, '-0.35', -0.35],
    [{ cp: 0 }, true, { cp: 0 }, '0.00', 0],
    [{ cp: 1250 }, true, { cp: 1250 }, '+12.50', 10],
    // A whole army ahead (2230 units) is still an evaluation.
    [{ cp: 7433 }, false, { cp: -7433 }, '-74.33', -10],
    [{ mate: 3 }, true, { mate: 3 }, '+M3', 10],
    [{ mate: 3 }, false, { mate: -3 }, '-M3', -10],
    [{ mate: -2 }, false, { mate: 2 }, '+M2', 10],
    [{ mate: 0 }, false, { matedNow: 'black' }, 'Black is mated', 10],
    [{ cp: ruleWinCp(1) }, true, { rule: 'red' }, 'Red wins by the repetition rule', 10],
    [{ cp: ruleWinCp(60) }, false, { rule: 'black' }, 'Black wins by the repetition rule', -10],
    [{ cp: -ruleWinCp(7) }, false, { rule: 'red' }, 'Red wins by the repetition rule', 10],
    [{ cp: chaseCp }, true, { rule: 'red' }, 'Red wins by the repetition rule', 10],
  ];
  for (const [uci, redToMove, record, text, graph] of cases) {
    const s = scoreFromUci(uci, redToMove);
    assert.deepEqual(s, record, JSON.stringify(uci));
    assert.equal(scoreText(s), text);
    assert.equal(graphValue(s), graph);
    assert.ok(Math.abs(scoreValue(s)) <= 1000);
  }
  assert.equal(graphValue({ cp: 420 }, 3), 3);
  assert.equal(graphValue(null), null);
  assert.equal(scoreFromUci(undefined, true), null);
});
