// Board bookkeeping the page needs without asking the engine: reading the
// piece placement of a FEN, playing a coordinate move on it (the engine has
// already said it is legal), and writing moves in the traditional notation.
// Squares are "a0".."i9": files a-i from red's left, ranks 0-9 from red's side.

export const START_FEN = 'rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1';

const MOVE_RE = /^[a-i][0-9][a-i][0-9]$/;

export function isMoveText(text) {
  return typeof text === 'string' && MOVE_RE.test(text);
}

// { board: board[rank][file] = FEN letter or '', red: true when red moves }.
// Returns null when the placement is not 10 rows of 9 points.
export function parseFen(fen) {
  const [placement, side = 'w'] = String(fen).trim().split(/\s+/);
  const rows = placement.split('/');
  if (rows.length !== 10) return null;
  const board = [];
  for (let i = 0; i < 10; i++) {
    const row = [];
    for (const c of rows[i]) {
      if (c >= '1' && c <= '9') for (let k = 0; k < Number(c); k++) row.push('');
      else if ('rnbakcpRNBAKCP'.includes(c)) row.push(c);
      else return null;
    }
    if (row.length !== 9) return null;
    board[9 - i] = row;
  }
  return { board, red: side !== 'b' };
}

export function boardToPlacement(board) {
  const rows = [];
  for (let rank = 9; rank >= 0; rank--) {
    let s = '';
    let gap = 0;
    for (const c of board[rank]) {
      if (!c) { gap++; continue; }
      if (gap) s += gap;
      gap = 0;
      s += c;
    }
    if (gap) s += gap;
    rows.push(s);
  }
  return rows.join('/');
}

export function squareOf(text) {
  return { file: text.charCodeAt(0) - 97, rank: text.charCodeAt(1) - 48 };
}

export function applyMove(pos, move) {
  const from = squareOf(move.slice(0, 2));
  const to = squareOf(move.slice(2, 4));
  const board = pos.board.map(row => row.slice());
  board[to.rank][to.file] = board[from.rank][from.file];
  board[from.rank][from.file] = '';
  return { board, red: !pos.red };
}

// The positions along a line of moves, starting with the given one.
export function positionsAlong(fen, moves) {
  let pos = parseFen(fen);
  const out = [pos];
  for (const m of moves) {
    if (!pos) break;
    pos = applyMove(pos, m);
    out.push(pos);
  }
  return out;
}

const RED_NAMES = { r: '车', n: '马', b: '相', a: '仕', k: '帅', c: '炮', p: '兵' };
const BLACK_NAMES = { r: '车', n: '马', b: '象', a: '士', k: '将', c: '炮', p: '卒' };
const RED_NUMS = ['', '一', '二', '三', '四', '五', '六', '七', '八', '九'];
const BLACK_NUMS = ['', '１', '２', '３', '４', '５', '６', '７', '８', '９'];
// Knights, elephants and advisors move off their file: their number is the
// file they land on, never a distance.
const DIAGONAL = new Set(['n', 'b', 'a']);

// Files are counted from the mover's right: red's right is file i, black's is a.
function fileNumber(file, red) {
  return red ? 9 - file : file + 1;
}

// Where a piece stands among its like on the same file, counted from the
// front seen by its side: 前/后 for two, 前/中/后 for three, numbers beyond.
function tandemWord(index, count, nums) {
  if (count === 2) return ['前', '后'][index];
  if (count === 3) return ['前', '中', '后'][index];
  return nums[index + 1];
}

// The traditional notation of a coordinate move on a position, e.g. 炮二平五
// or 马８进７. Returns '' when there is no piece of the side to move on the
// from-square (a stale or foreign move).
export function moveToChinese(pos, move) {
  if (!pos || !isMoveText(move)) return '';
  const from = squareOf(move.slice(0, 2));
  const to = squareOf(move.slice(2, 4));
  const letter = pos.board[from.rank][from.file];
  if (!letter) return '';
  const red = letter === letter.toUpperCase();
  if (red !== pos.red) return '';
  const kind = letter.toLowerCase();
  const name = (red ? RED_NAMES : BLACK_NAMES)[kind];
  const nums = red ? RED_NUMS : BLACK_NUMS;
  const forwardSign = red ? 1 : -1;

  // The first two characters: the piece and its file, or its place in a
  // column of like pieces.
  const ranksOnFile = (file) => {
    const r = [];
    for (let rank = 0; rank < 10; rank++) if (pos.board[rank][file] === letter) r.push(rank);
    // Front first: the highest rank for red, the lowest for black.
    return red ? r.reverse() : r;
  };
  const column = ranksOnFile(from.file);
  let head;
  if (column.length < 2) {
    head = name + nums[fileNumber(from.file, red)];
  } else {
    const word = tandemWord(column.indexOf(from.rank), column.length, nums);
    let otherTandems = false;
    if (kind === 'p') {
      for (let f = 0; f < 9; f++) if (f !== from.file && ranksOnFile(f).length >= 2) otherTandems = true;
    }
    // Pawns stacked on two files: the file number takes the piece's place.
    head = otherTandems ? word + nums[fileNumber(from.file, red)] : word + name;
  }

  const dr = (to.rank - from.rank) * forwardSign;
  let action;
  let number;
  if (dr === 0) {
    action = '平';
    number = fileNumber(to.file, red);
  } else {
    action = dr > 0 ? '进' : '退';
    number = DIAGONAL.has(kind) ? fileNumber(to.file, red) : Math.abs(dr);
  }
  return head + action + nums[number];
}

// The notation of each move along a line; stops at the first move that does
// not fit the position.
export function lineToChinese(fen, moves) {
  let pos = parseFen(fen);
  const out = [];
  for (const m of moves) {
    const text = moveToChinese(pos, m);
    if (!text) break;
    out.push(text);
    pos = applyMove(pos, m);
  }
  return out;
}

const KIND_NAMES = { r: 'chariot', n: 'horse', b: 'elephant', a: 'advisor', k: 'general', c: 'cannon', p: 'soldier' };
const SET_COUNT = { k: 1, a: 2, b: 2, n: 2, r: 2, c: 2, p: 5 };

// Whether a piece of its kind can ever stand on a point: generals and
// advisors keep to their palace, elephants to their own half, soldiers never
// step back. Seen from red; black's points are the mirror image.
function reachable(kind, file, rank) {
  switch (kind) {
    case 'k': return file >= 3 && file <= 5 && rank <= 2;
    case 'a': return (file === 4 && rank === 1) || ((file === 3 || file === 5) && (rank === 0 || rank === 2));
    case 'b': return ((file === 2 || file === 6) && (rank === 0 || rank === 4)) || ((file === 0 || file === 4 || file === 8) && rank === 2);
    case 'p': return rank >= 5 || ((rank === 3 || rank === 4) && file % 2 === 0);
    default: return true;
  }
}

// Why a placement cannot come up in a game, in words, or null. Kings facing
// on an open file, a piece where its kind can never go, more pieces of a kind
// than a set has: the engine would play on from such a position, so the board
// refuses it before the engine sees it.
export function positionProblem(fen) {
  const pos = parseFen(fen);
  if (!pos) return 'the FEN does not describe ten ranks of nine points';
  const count = {};
  const kings = {};
  for (let rank = 0; rank < 10; rank++) {
    for (let file = 0; file < 9; file++) {
      const c = pos.board[rank][file];
      if (!c) continue;
      const red = c === c.toUpperCase();
      const kind = c.toLowerCase();
      const side = red ? 'red' : 'black';
      const name = `${side} ${KIND_NAMES[kind]}`;
      count[c] = (count[c] || 0) + 1;
      if (kind === 'k') kings[side] = { file, rank };
      if (!reachable(kind, file, red ? rank : 9 - rank)) {
        return `a ${name} can never stand on ${String.fromCharCode(97 + file)}${rank}`;
      }
    }
  }
  for (const side of ['red', 'black']) {
    for (const kind of Object.keys(SET_COUNT)) {
      const n = count[side === 'red' ? kind.toUpperCase() : kind] || 0;
      const name = KIND_NAMES[kind];
      if (kind === 'k' && n === 0) return `${side} has no general`;
      if (n > SET_COUNT[kind]) return `${side} has ${n} ${name}s and a set has ${SET_COUNT[kind]}`;
    }
  }
  const r = kings.red;
  const b = kings.black;
  if (r.file === b.file) {
    let open = true;
    for (let rank = r.rank + 1; rank < b.rank; rank++) if (pos.board[rank][r.file]) open = false;
    if (open) return `the generals face each other on the ${String.fromCharCode(97 + r.file)} file with nothing between them`;
  }
  return null;
}

// The FEN's counters after `move` is played on it (without a move: its own),
// { quiet: plies since the last capture, number: the move number }.
export function fenCounters(fen, move) {
  const fields = String(fen).trim().split(/\s+/);
  const quiet = /^\d+$/.test(fields[4] || '') ? Number(fields[4]) : 0;
  const number = /^\d+$/.test(fields[5] || '') && Number(fields[5]) > 0 ? Number(fields[5]) : 1;
  if (!move) return { quiet, number };
  const pos = parseFen(fen);
  const to = squareOf(move.slice(2, 4));
  const capture = Boolean(pos && pos.board[to.rank][to.file]);
  return { quiet: capture ? 0 : quiet + 1, number: pos && !pos.red ? number + 1 : number };
}
