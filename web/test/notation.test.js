// The traditional notation against moves whose names every player knows.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { START_FEN, parseFen, applyMove, boardToPlacement, moveToChinese, lineToChinese } from '../src/xiangqi.js';

test('opening moves of both sides', () => {
  assert.deepEqual(
    lineToChinese(START_FEN, ['h2e2', 'h9g7', 'h0g2', 'i9h9', 'i0h0', 'b9c7', 'g3g4', 'c6c5', 'b2b6', 'g9e7', 'c0a2', 'f9e8', 'f0e1', 'h7h3', 'e2d2']),
    ['炮二平五', '马８进７', '马二进三', '车９平８', '车一平二', '马２进３', '兵三进一', '卒３进１', '炮八进四', '象７进５', '相七进九', '士６进５', '仕四进五', '炮８进４', '炮五平六'],
  );
});

test('backward moves, king steps and captures', () => {
  const cases = [
    // Red chariot back down its file, black horse back.
    ['4k4/9/9/9/9/R8/9/9/9/4K4 w - - 0 1', 'a4a1', '车九退三'],
    ['4k4/9/9/9/9/n8/9/9/9/4K4 b - - 0 1', 'a4b6', '马１退２'],
    ['4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1', 'e0e1', '帅五进一'],
    ['4k4/9/9/9/9/9/9/9/9/4K4 b - - 0 1', 'e9d9', '将５平４'],
    ['4k4/9/9/9/9/9/9/9/4A4/3A1K3 w - - 0 1', 'e1d2', '仕五进六'],
  ];
  for (const [fen, move, text] of cases) assert.equal(moveToChinese(parseFen(fen), move), text, `${fen} ${move}`);
});

test('like pieces on one file are named front and back from the mover\'s side', () => {
  const cases = [
    // Red chariots on a3 and a0: a3 is the front one for red.
    ['4k4/9/9/9/9/9/R8/9/9/R3K4 w - - 0 1', 'a3a5', '前车进二'],
    ['4k4/9/9/9/9/9/R8/9/9/R3K4 w - - 0 1', 'a0b0', '后车平八'],
    // Black chariots on a9 and a6: a6, nearer red, is the front one for black.
    ['r3k4/9/9/r8/9/9/9/9/9/4K4 b - - 0 1', 'a6a4', '前车进２'],
    ['r3k4/9/9/r8/9/9/9/9/9/4K4 b - - 0 1', 'a9b9', '后车平２'],
    // Tandem pawns across the river.
    ['4k4/9/9/4P4/4P4/9/9/9/9/3K5 w - - 0 1', 'e6d6', '前兵平六'],
    ['4k4/9/9/4P4/4P4/9/9/9/9/3K5 w - - 0 1', 'e5f5', '后兵平四'],
    // Three black pawns on a file: front, middle, back.
    ['4k4/9/9/9/9/2p6/2p6/2p6/9/3K5 b - - 0 1', 'c3d3', '中卒平４'],
    // Pawns stacked on two files: the file number stands for the piece.
    ['4k4/9/9/2P1P4/2P1P4/9/9/9/9/3K5 w - - 0 1', 'c6c7', '前七进一'],
  ];
  for (const [fen, move, text] of cases) assert.equal(moveToChinese(parseFen(fen), move), text, `${fen} ${move}`);
});

test('a move of the wrong side or from an empty point has no name', () => {
  const start = parseFen(START_FEN);
  assert.equal(moveToChinese(start, 'h9g7'), '');
  assert.equal(moveToChinese(start, 'e5e6'), '');
  assert.equal(moveToChinese(null, 'h2e2'), '');
});

test('FEN placement survives reading, a move and writing', () => {
  const pos = applyMove(parseFen(START_FEN), 'h2e2');
  assert.equal(boardToPlacement(pos.board), 'rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR');
  assert.equal(pos.red, false);
  assert.equal(parseFen('rnbakabnr/9/9/9 w'), null);
  assert.equal(parseFen('rnbakabnrr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w'), null);
});
