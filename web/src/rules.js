// The rules of piece movement, so that the page can check a game record on
// its own: an imported game is replayed move by move before it is shown, and
// the engine is not there to ask. Positions are xiangqi.js's
// { board: board[rank][file] = FEN letter or '', red }; moves are "h2e2".
// Repetition rules (perpetual check or chase) are left to the engine: they
// decide who wins a repeated position, not whether a move may be played.

import { parseFen, applyMove, isMoveText } from './xiangqi.js';

const FILES = 'abcdefghi';
const ORTHOGONAL = [[1, 0], [-1, 0], [0, 1], [0, -1]];
const DIAGONAL = [[1, 1], [1, -1], [-1, 1], [-1, -1]];
// A horse's step and the point its leg stands on, both as [file, rank] deltas.
const HORSE = [
  [[1, 2], [0, 1]], [[-1, 2], [0, 1]], [[1, -2], [0, -1]], [[-1, -2], [0, -1]],
  [[2, 1], [1, 0]], [[2, -1], [1, 0]], [[-2, 1], [-1, 0]], [[-2, -1], [-1, 0]],
];

const isRed = (letter) => letter !== '' && letter === letter.toUpperCase();
const onBoard = (file, rank) => file >= 0 && file < 9 && rank >= 0 && rank < 10;
const inPalace = (file, rank, red) => file >= 3 && file <= 5 && (red ? rank <= 2 : rank >= 7);
const ownHalf = (rank, red) => (red ? rank <= 4 : rank >= 5);
const square = (file, rank) => FILES[file] + rank;

// Every move of the pieces of one side by their movement rules, ignoring
// what it does to its own king. Captures of the enemy king are included:
// that is how an attack on the king is seen.
function pseudoMoves(board, red) {
  const out = [];
  for (let rank = 0; rank < 10; rank++) {
    for (let file = 0; file < 9; file++) {
      const letter = board[rank][file];
      if (!letter || isRed(letter) !== red) continue;
      const from = square(file, rank);
      const add = (f, r) => {
        if (!onBoard(f, r)) return;
        const target = board[r][f];
        if (target && isRed(target) === red) return;
        out.push(from + square(f, r));
      };
      switch (letter.toLowerCase()) {
        case 'k':
          for (const [df, dr] of ORTHOGONAL) if (inPalace(file + df, rank + dr, red)) add(file + df, rank + dr);
          break;
        case 'a':
          for (const [df, dr] of DIAGONAL) if (inPalace(file + df, rank + dr, red)) add(file + df, rank + dr);
          break;
        case 'b':
          for (const [df, dr] of DIAGONAL) {
            const f = file + 2 * df;
            const r = rank + 2 * dr;
            // The elephant's eye must be empty and the river stops it.
            if (onBoard(f, r) && ownHalf(r, red) && !board[rank + dr][file + df]) add(f, r);
          }
          break;
        case 'n':
          for (const [[df, dr], [lf, lr]] of HORSE) {
            if (onBoard(file + df, rank + dr) && !board[rank + lr][file + lf]) add(file + df, rank + dr);
          }
          break;
        case 'r':
        case 'c': {
          const cannon = letter.toLowerCase() === 'c';
          for (const [df, dr] of ORTHOGONAL) {
            let f = file + df;
            let r = rank + dr;
            while (onBoard(f, r) && !board[r][f]) {
              out.push(from + square(f, r));
              f += df;
              r += dr;
            }
            if (!onBoard(f, r)) continue;
            if (!cannon) { add(f, r); continue; }
            // The cannon captures over exactly one screen.
            f += df;
            r += dr;
            while (onBoard(f, r) && !board[r][f]) { f += df; r += dr; }
            if (onBoard(f, r) && isRed(board[r][f]) !== red) out.push(from + square(f, r));
          }
          break;
        }
        case 'p': {
          const forward = red ? 1 : -1;
          add(file, rank + forward);
          if (!ownHalf(rank, red)) { add(file - 1, rank); add(file + 1, rank); }
          break;
        }
      }
    }
  }
  return out;
}

function findKing(board, red) {
  const k = red ? 'K' : 'k';
  for (let rank = 0; rank < 10; rank++) for (let file = 0; file < 9; file++) if (board[rank][file] === k) return { file, rank };
  return null;
}

// The two kings on one file with nothing between them.
export function kingsFacing(board) {
  const a = findKing(board, true);
  const b = findKing(board, false);
  if (!a || !b || a.file !== b.file) return false;
  for (let r = a.rank + 1; r < b.rank; r++) if (board[r][a.file]) return false;
  return true;
}

// Is the king of the given side attacked (or facing the other king)?
export function sideInCheck(board, red) {
  const king = findKing(board, red);
  if (!king) return false;
  if (kingsFacing(board)) return true;
  const target = square(king.file, king.rank);
  return pseudoMoves(board, !red).some((m) => m.slice(2) === target);
}

export function inCheck(pos) {
  return sideInCheck(pos.board, pos.red);
}

// The legal moves of the side to move: no move may leave its own king in
// check or facing the other king.
export function legalMoves(pos) {
  return pseudoMoves(pos.board, pos.red).filter((m) => !sideInCheck(applyMove(pos, m).board, pos.red));
}

export function isLegalMove(pos, move) {
  return isMoveText(move) && legalMoves(pos).includes(move);
}

// Leaf count of the move tree to the given depth: a check of the generator
// against counts worked out independently.
export function perft(pos, depth) {
  if (depth === 0) return 1;
  const moves = legalMoves(pos);
  if (depth === 1) return moves.length;
  let n = 0;
  for (const m of moves) n += perft(applyMove(pos, m), depth - 1);
  return n;
}

// Points where each kind of piece can ever stand, for the side whose pieces
// start at the bottom (red); black's are the mirror.
function canStand(kind, file, rank, red) {
  const r = red ? rank : 9 - rank;
  switch (kind) {
    case 'k': return inPalace(file, r, true);
    case 'a': return inPalace(file, r, true) && (file + r) % 2 === 1;
    case 'b': return r <= 4 && r % 2 === 0 && (file % 4 === 2 && r % 4 === 0 || file % 4 === 0 && r % 4 === 2);
    // A pawn never stands behind its starting rank, nor off its starting
    // files before it has crossed the river.
    case 'p': return r >= 5 || (r >= 3 && file % 2 === 0);
    default: return true;
  }
}

const MOST = { k: 1, a: 2, b: 2, n: 2, r: 2, c: 2, p: 5 };
const NAMES = { k: 'king', a: 'advisor', b: 'elephant', n: 'horse', r: 'chariot', c: 'cannon', p: 'pawn' };

// Why a FEN cannot be a position of a game, in plain words, or '' when it can.
export function fenProblem(fen) {
  const text = String(fen ?? '').trim();
  if (!text) return 'empty FEN';
  const fields = text.split(/\s+/);
  const pos = parseFen(text);
  if (!pos) return 'the placement is not 10 rows of 9 points of known pieces';
  if (fields[1] !== undefined && !['w', 'r', 'b'].includes(fields[1])) return `"${fields[1]}" is no side to move (w or b)`;
  const counts = {};
  for (let rank = 0; rank < 10; rank++) {
    for (let file = 0; file < 9; file++) {
      const letter = pos.board[rank][file];
      if (!letter) continue;
      const red = isRed(letter);
      const kind = letter.toLowerCase();
      counts[letter] = (counts[letter] || 0) + 1;
      if (!canStand(kind, file, rank, red)) return `a ${red ? 'red' : 'black'} ${NAMES[kind]} cannot stand on ${square(file, rank)}`;
    }
  }
  for (const red of [true, false]) {
    for (const kind of Object.keys(MOST)) {
      const letter = red ? kind.toUpperCase() : kind;
      const n = counts[letter] || 0;
      const side = red ? 'red' : 'black';
      if (kind === 'k' && n !== 1) return `${side} has ${n} kings`;
      if (n > MOST[kind]) return `${side} has ${n} ${NAMES[kind]}s`;
    }
  }
  if (kingsFacing(pos.board)) return 'the kings face each other';
  if (sideInCheck(pos.board, !pos.red)) {
    return `${pos.red ? 'black' : 'red'} is in check with ${pos.red ? 'red' : 'black'} to move`;
  }
  return '';
}
