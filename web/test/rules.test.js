// The move rules the game records are checked against: counts of the move
// tree from positions whose counts come from elsewhere, and single moves
// worked out by hand on small positions.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { START_FEN, parseFen } from '../src/xiangqi.js';
import { perft, isLegalMove, legalMoves, inCheck, fenProblem } from '../src/rules.js';

test('move-tree counts agree with an independent generator', () => {
  // The start position's counts are the published ones; the others are the
  // engine's (tavrin-tool perft, its own C++ move generator): a middle game,
  // a lone cannon against a king, pinned and screened pieces, a horse and a
  // cannon against a bare king.
  const cases = [
    [START_FEN, [44, 1920, 79666]],
    ['r1ba1a3/4kn3/2n1b4/pNp1p1p1p/4c4/6P2/P1P2R2P/1CcC5/9/2BAKAB2 w - - 0 1', [38, 1128, 43929]],
    ['4k4/4a4/9/9/9/9/9/9/4c4/3K5 w - - 0 1', [2, 36, 98]],
    ['2bak4/4a4/4b4/9/2P6/2n3n2/9/4C4/4A4/3AK4 b - - 0 1', [16, 267, 4776]],
    ['3k5/4a4/4b4/9/2n6/9/4r4/4C4/2R1A4/4K4 w - - 0 1', [22, 584, 14313]],
    ['4k4/9/9/9/4c4/4n4/9/9/9/3K5 b - - 0 1', [19, 29, 643]],
    // Red is mated: the kings face each other on the open d-file.
    ['3k5/9/9/9/9/9/9/9/4A4/3K1r3 w - - 0 1', [0, 0, 0]],
  ];
  for (const [fen, counts] of cases) {
    assert.deepEqual(counts.map((_, i) => perft(parseFen(fen), i + 1)), counts, fen);
  }
});

test('single moves, legal or not, for reasons worked out by hand', () => {
  const cases = [
    // The horse's leg: b1 is taken, so b0 cannot jump forward; sideways its leg c0 is free.
    ['3k5/9/9/9/9/9/9/9/1R7/1N2K4 w', 'b0c2', false],
    ['3k5/9/9/9/9/9/9/9/1R7/1N2K4 w', 'b0a2', false],
    ['3k5/9/9/9/9/9/9/9/1R7/1N2K4 w', 'b0d1', true],
    // The elephant's eye: d1 is taken, b1 is free.
    ['3k5/9/9/9/9/9/9/9/3R5/2B1K4 w', 'c0e2', false],
    ['3k5/9/9/9/9/9/9/9/3R5/2B1K4 w', 'c0a2', true],
    // An elephant on c4 never crosses the river.
    ['3k5/9/9/9/9/2B6/9/9/9/4K4 w', 'c4e6', false],
    ['3k5/9/9/9/9/2B6/9/9/9/4K4 w', 'c4e2', true],
    // The advisor stays on the palace's diagonals.
    ['3k5/9/9/9/9/9/9/3A5/9/4K4 w', 'd2c3', false],
    ['3k5/9/9/9/9/9/9/3A5/9/4K4 w', 'd2e1', true],
    // The king stays in the palace, and never faces the other king.
    ['4k4/9/9/9/9/9/9/9/9/3K5 w', 'd0c0', false],
    ['4k4/9/9/9/9/9/9/9/9/3K5 w', 'd0d1', true],
    ['4k4/9/9/9/9/9/9/9/9/3K5 w', 'd0e0', false],
    // The cannon: quiet moves up to the screen, a capture over exactly one.
    ['3k5/9/1r7/9/9/1p7/9/1C7/9/4K4 w', 'b2b3', true],
    ['3k5/9/1r7/9/9/1p7/9/1C7/9/4K4 w', 'b2b7', true],
    ['3k5/9/1r7/9/9/1p7/9/1C7/9/4K4 w', 'b2b4', false],
    ['3k5/9/1r7/9/9/1p7/9/1C7/9/4K4 w', 'b2b5', false],
    ['3k5/9/1r7/1n7/9/1p7/9/1C7/9/4K4 w', 'b2b7', false],
    ['3k5/9/1r7/1n7/9/1p7/9/1C7/9/4K4 w', 'b2b6', true],
    // The pawn: forward only on its own side, sideways too across the river, never back.
    ['3k5/9/9/9/9/9/2P6/9/9/4K4 w', 'c3c4', true],
    ['3k5/9/9/9/9/9/2P6/9/9/4K4 w', 'c3b3', false],
    ['3k5/9/9/2P6/9/9/9/9/9/4K4 w', 'c6b6', true],
    ['3k5/9/9/2P6/9/9/9/9/9/4K4 w', 'c6c5', false],
    ['4k4/9/9/9/9/9/9/9/9/3K5 b', 'e9e8', true],
    ['3k5/9/9/9/9/9/2p6/9/9/4K4 b', 'c3c4', false],
    ['3k5/9/9/9/9/9/2p6/9/9/4K4 b', 'c3b3', true],
    // A pinned chariot: leaving the e-file opens it to the black chariot.
    ['3k5/9/4r4/9/9/9/9/4R4/9/4K4 w', 'e2d2', false],
    ['3k5/9/4r4/9/9/9/9/4R4/9/4K4 w', 'e2e5', true],
    ['3k5/9/4r4/9/9/9/9/4R4/9/4K4 w', 'e2e7', true],
    // The only piece between the kings may not step aside.
    ['4k4/9/9/9/9/9/4C4/9/9/4K4 w', 'e3d3', false],
    ['4k4/9/9/9/9/9/4C4/9/9/4K4 w', 'e3e5', true],
    // The king may not step onto the file of a chariot.
    ['3k5/9/9/9/3r5/9/9/9/9/4K4 w', 'e0d0', false],
    ['3k5/9/9/9/3r5/9/9/9/9/4K4 w', 'e0f0', true],
    // In check from a horse (d2, its leg d1 free): the king steps aside, or
    ['3k5/9/9/9/9/9/9/3n5/9/4K4 w', 'e0f0', true],
    // Blocking the horse's leg on d1 answers it; so does taking the horse.
    ['3k5/9/9/9/9/9/9/3n5/R8/4K4 w', 'a1a2', false],
    ['3k5/9/9/9/9/9/9/3n5/R8/4K4 w', 'a1d1', true],
    ['3k5/9/9/9/9/9/9/R2n5/9/4K4 w', 'a2d2', true],
    ['3k5/9/9/9/9/9/9/R2n5/9/4K4 w', 'a2a1', false],
    // Not a move at all, or a piece of the side not to move.
    ['3k5/9/9/9/9/9/9/9/9/4K4 w', 'd9d8', false],
    ['3k5/9/9/9/9/9/9/9/9/4K4 w', 'e0e0', false],
    ['3k5/9/9/9/9/9/9/9/9/4K4 w', 'z0e1', false],
  ];
  for (const [fen, move, legal] of cases) assert.equal(isLegalMove(parseFen(fen), move), legal, `${fen}: ${move}`);
});

test('check, and the mated side has no move', () => {
  assert.equal(inCheck(parseFen('3k5/9/9/9/9/9/9/3n5/9/4K4 w')), true);
  assert.equal(inCheck(parseFen('3k5/9/9/9/9/9/9/3n5/9/4K4 b')), false);
  // The horse's leg d1 is taken: no check.
  assert.equal(inCheck(parseFen('3k5/9/9/9/9/9/9/3n5/3R5/4K4 w')), false);
  // Horse and chariot check together; the advisors fill d0 and f0 and could
  // block only the chariot: mate.
  const mated = parseFen('3k5/9/9/9/4r4/9/9/3n5/9/3AKA3 w');
  assert.equal(inCheck(mated), true);
  assert.deepEqual(legalMoves(mated), []);
  // Without the horse an advisor steps in front of the king.
  assert.deepEqual(legalMoves(parseFen('3k5/9/9/9/4r4/9/9/9/9/3AKA3 w')).sort(), ['d0e1', 'f0e1']);
});

// Where a pawn may stand, found by walking its moves from its five start points on
// an empty board: forward one point, and sideways once it has crossed the river. A
// pawn alone on each of the 90 points (kings kept out of its way, the other side to
// move so that its check is no problem) must be accepted exactly there, for each side.
test('a pawn stands exactly on the points its moves can reach', () => {
  for (const red of [true, false]) {
    const startRank = red ? 3 : 6;
    const forward = red ? 1 : -1;
    const crossed = (rank) => (red ? rank >= 5 : rank <= 4);
    const reach = new Set();
    const todo = [0, 2, 4, 6, 8].map((file) => [file, startRank]);
    while (todo.length) {
      const [file, rank] = todo.pop();
      if (file < 0 || file > 8 || rank < 0 || rank > 9 || reach.has(`${file},${rank}`)) continue;
      reach.add(`${file},${rank}`);
      todo.push([file, rank + forward]);
      if (crossed(rank)) todo.push([file - 1, rank], [file + 1, rank]);
    }
    // Five files on its own two ranks, and the whole far half.
    assert.equal(reach.size, 5 + 5 + 45);
    for (let rank = 0; rank < 10; rank++) {
      for (let file = 0; file < 9; file++) {
        const rows = Array.from({ length: 10 }, () => Array(9).fill(''));
        rows[rank][file] = red ? 'P' : 'p';
        rows[0][rank === 0 && file === 4 ? 5 : 4] = 'K';
        rows[9][rank === 9 && file === 3 ? 5 : 3] = 'k';
        const placement = rows
          .reverse()
          .map((row) => row.map((letter) => letter || '1').join('').replace(/1+/g, (run) => String(run.length)))
          .join('/');
        const fen = `${placement} ${red ? 'b' : 'w'}`;
        const problem = fenProblem(fen);
        if (reach.has(`${file},${rank}`)) assert.equal(problem, '', fen);
        else assert.match(problem, /pawn cannot stand/, fen);
      }
    }
  }
});

test('FEN problems are named in plain words', () => {
  const cases = [
    [START_FEN, ''],
    ['2bak4/4a4/4b4/9/2P6/2n3n2/9/4C4/4A4/3AK4 b - - 0 1', ''],
    ['', /empty/],
    ['rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/RNBAKABNR w', /10 rows/],
    ['rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR x', /side to move/],
    ['3k5/9/9/9/9/9/9/9/4K4/3K5 w', /red has 2 kings/],
    ['9/9/9/9/9/9/9/9/9/4K4 w', /black has 0 kings/],
    ['3k5/9/9/9/9/9/9/9/9/K8 w', /red king cannot stand on a0/],
    ['3k5/9/9/9/9/9/9/9/P8/4K4 w', /red pawn cannot stand on a1/],
    ['3k5/9/9/9/9/9/1P7/9/9/4K4 w', /red pawn cannot stand on b3/],
    ['3k5/9/9/9/9/9/9/9/9/3BK4 w', /red elephant cannot stand on d0/],
    ['3ka4/9/9/9/9/9/9/9/9/4K4 w', /black advisor cannot stand on e9/],
    ['3k5/9/9/9/9/9/9/9/9/RRR1K4 w', /red has 3 chariots/],
    ['4k4/9/9/9/9/9/9/9/9/4K4 w', /kings face/],
    // Black is in check from the chariot, and it is red's move: black's last move left it so.
    ['3k5/9/9/9/9/9/9/9/9/3RK4 w', /black is in check with red to move/],
  ];
  for (const [fen, want] of cases) {
    const got = fenProblem(fen);
    if (want === '') assert.equal(got, '', fen);
    else assert.match(got, want, fen);
  }
});
